// A Brivet's configuration as the native version store commits it.

export type Presence = 'online' | 'away' | 'offline' | 'working';

/**
 * A Brivet's configuration: exactly what the version store commits. The
 * settings beyond the fixed fields are carried unchanged.
 */
export interface BrivetConfiguration {
  id: string;
  kind: 'brivet';
  displayName: string;
  handle: string;
  presence: Presence;
  title: string;
  brain: string;
  soul: string;
  autonomy: string;
  canPassThroughBrainResults: boolean;
  systemPrompt: string;
  createdAt?: string;
  [setting: string]: unknown;
}
