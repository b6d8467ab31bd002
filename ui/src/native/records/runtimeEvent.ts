// One record of the runtime event journal: what happened to a Brivet's
// request, kept so the user can see why a reply failed or fell back.

export type RuntimeEventType =
  | 'runtime.request.started'
  | 'runtime.request.completed'
  | 'runtime.error'
  | 'runtime.fallback'
  | 'runtime.recovered'
  | 'runtime.escalated'
  | 'runtime.intervened'
  | 'runtime.unhandled';

export interface RuntimeEventRecord {
  version: 1;
  id: string;
  occurredAt: string;
  type: RuntimeEventType;
  brivetId: string;
  conversationId: string;
  messageId: string;
  chainId: string;
  stage: string;
  attempt?: number;
  category?: string;
  model?: string;
  parentEventId?: string;
  recipients?: string[];
  strategy?: string;
  requestId?: string;
  elapsedMs?: number;
  summary?: string;
  actorId?: string;
}
