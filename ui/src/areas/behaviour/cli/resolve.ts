// Finding the Brivet or conversation a command names.
import type { BrivetConfiguration, Conversation } from '../../data/workspace/types';
import { isNonBlankString } from './checks';
import { visibleConversations, type CommandRun } from './run';

/** Exactly one Brivet by id or handle; with a context, behavior commands read "self" (or nothing) as the actor. */
export function resolveBrivet(run: CommandRun, value: unknown, selfAllowed: boolean): BrivetConfiguration {
  const { context, snapshot } = run;
  if (selfAllowed && context && (value === undefined || value === 'self')) {
    const self = snapshot.brivets.find((brivet) => brivet.id === context.brivetId);
    if (self) return self;
  }
  if (!isNonBlankString(value)) throw new Error('Specify a Brivet ID or handle.');
  const handle = value.startsWith('@') ? value.slice(1) : value;
  const candidates = snapshot.brivets.filter((brivet) => brivet.id === value || brivet.handle === handle);
  if (candidates.length !== 1) throw new Error('Brivet unavailable or ambiguous. Use its exact ID.');
  return candidates[0]!;
}

/** Exactly one visible conversation by id, or a channel by its name with or without "#". */
export function resolveConversation(run: CommandRun, value: unknown): Conversation {
  if (!isNonBlankString(value)) throw new Error('Specify a conversation ID or channel name.');
  const name = (value.startsWith('#') ? value.slice(1) : value).toLowerCase();
  const candidates = visibleConversations(run).filter(
    (conversation) =>
      conversation.id === value || (conversation.kind === 'channel' && conversation.name.toLowerCase() === name),
  );
  if (candidates.length !== 1) throw new Error('Conversation unavailable or ambiguous. Use its exact ID.');
  return candidates[0]!;
}
