// The records of usage admission: a Brivet's policy, one request to admit,
// the reservation that admits it and the permit that names it.
import type { ChatScope } from './journal';

export const USAGE_LIMIT_KEYS = [
  'maxEvents',
  'maxEventsPerHour',
  'maxTokens',
  'maxTokensPerHour',
  'maxTokensPerRequest',
  'maxCliRunsPerHour',
] as const;

export type UsageLimitKey = (typeof USAGE_LIMIT_KEYS)[number];

export interface UsageScript {
  executable: string;
  source: string;
  args?: string[];
  timeoutMs?: number;
}

export type UsagePolicy = Partial<Record<UsageLimitKey, number>> & { script?: UsageScript; rule?: string };

export interface UsageSummary {
  tokens: number;
  tokensHour: number;
  events: number;
  eventsHour: number;
  cliRunsHour: number;
}

export interface UsageReservation {
  maxOutputTokens: number;
  summary: UsageSummary;
}

export interface UsagePermit {
  scope: ChatScope;
  brivetId: string;
  requestId: string;
}

export interface UsageRequest {
  requestId: string;
  action: 'model' | 'cli';
  target: string;
  inputTokens?: number;
}

/** A request as the native admission reads it: every key present, absent context as null. */
export interface AdmissionRequest extends UsageRequest {
  inputTokens: number;
  eventType: string | null;
  channelId: string | null;
  conversationKind: string | null;
  event: unknown;
}

export interface UsageContext {
  scope: ChatScope;
  brivet: { id: string; usagePolicy?: unknown };
  eventType?: string;
  channelId?: string;
  conversationKind?: string;
  event?: unknown;
}
