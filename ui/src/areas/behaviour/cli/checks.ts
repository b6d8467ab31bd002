// The checks every command shares: the request's shape, identity keys that
// only the runtime may set, the Zeus policy, and the fields a command takes.
import { isPlainObject } from '../../data/journal/records';
import type { Workspace } from '../../data/workspace/types';
import type { CliRequest } from './context';

const RUNTIME_KEYS = ['brivetId', 'actorId', 'requestActorId', 'zeus'];
export const ZEUS_DELETION_THRESHOLD = 10;

export function readRequest(request: unknown): CliRequest {
  if (!isPlainObject(request)) throw new Error('Invalid Brivet command.');
  if (RUNTIME_KEYS.some((key) => Object.hasOwn(request, key))) {
    throw new Error('Brivet CLI identity and Zeus mode are set by the runtime.');
  }
  return request;
}

export function hasOnlyKeys(request: CliRequest, allowed: readonly string[]): boolean {
  return Object.keys(request).every((key) => allowed.includes(key));
}

// Commands anyone may run. A command missing here and below is refused, so a
// command added later cannot slip past the policy unnoticed.
const ALWAYS_ALLOWED = new Set([
  'workspace.show',
  'agents.list',
  'agents.context',
  'agents.create',
  'agents.update',
  'conversations.list',
  'messages.list',
  'behavior.show',
  'behavior.set',
]);

/** A Brivet needs Zeus mode to send, and anyone needs the in-chat flow for large deletions. */
export function checkCliZeusPolicy(
  workspace: Workspace,
  brivetId: string | undefined,
  command: string,
  deletionCount = 0,
): void {
  const inZeusMode = brivetId !== undefined && (workspace.zeusModeBrivetIds ?? []).includes(brivetId);
  if (command === 'messages.send') {
    if (brivetId !== undefined && !inZeusMode) {
      throw new Error('Zeus mode is required for a Brivet to send a message through the CLI.');
    }
    return;
  }
  if (command === 'messages.delete') {
    if (deletionCount >= ZEUS_DELETION_THRESHOLD && !inZeusMode) {
      throw new Error(
        brivetId === undefined
          ? 'Deleting 10 or more messages requires the in-chat confirmation flow or a Brivet with Zeus mode.'
          : 'Zeus mode is required for CLI deletion of 10 or more messages. Use the in-chat confirmation flow instead.',
      );
    }
    return;
  }
  if (!ALWAYS_ALLOWED.has(command)) throw new Error(`No Zeus policy for ${command}.`);
}

export function isNonBlankString(value: unknown): value is string {
  return typeof value === 'string' && value.trim() !== '';
}
