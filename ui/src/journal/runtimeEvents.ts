// The interface's access to the native runtime event journal, with a
// local-storage substitute in the browser preview.
import { invoke, isDesktop } from '../native';
import { readStoredJson, writeStoredJson } from '../shell/storage';
import type { ChatScope } from './records';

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

// The native journal accepts exactly these three keys.
function eventScope(scope: ChatScope): ChatScope {
  return { workspaceId: scope.workspaceId, userId: scope.userId, apiOrigin: scope.apiOrigin };
}

function previewKey(scope: ChatScope): string {
  return `brivet.runtime-events.v1:${JSON.stringify([scope.apiOrigin, scope.workspaceId, scope.userId])}`;
}

function readPreviewEvents(scope: ChatScope): RuntimeEventRecord[] {
  const stored = readStoredJson<unknown>(previewKey(scope), []);
  return Array.isArray(stored) ? (stored as RuntimeEventRecord[]) : [];
}

export async function appendRuntimeEvent(scope: ChatScope, event: RuntimeEventRecord): Promise<void> {
  if (isDesktop()) {
    await invoke<null>('runtime_event_append', { scope: eventScope(scope), event });
    return;
  }
  const events = readPreviewEvents(scope);
  if (events.some((stored) => stored.id === event.id)) return;
  writeStoredJson(previewKey(scope), [...events, event]);
}

export async function readRuntimeEvents(scope: ChatScope): Promise<RuntimeEventRecord[]> {
  if (isDesktop()) return invoke<RuntimeEventRecord[]>('runtime_events_read', { scope: eventScope(scope) });
  return readPreviewEvents(scope);
}
