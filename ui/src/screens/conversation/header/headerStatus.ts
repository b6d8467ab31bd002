// The status line of a conversation's header: who is thinking, with what,
// and who is still queued.
import type { DiscussionStatus } from '../../../areas/behaviour/engine/discussionRules';
import type { CapabilityInUse, DeliveryReceipt } from '../../../areas/data/conversations/types';

export interface HeaderStatusInput {
  busy: boolean;
  direct: boolean;
  events: readonly DeliveryReceipt[];
  capabilities: Readonly<Record<string, CapabilityInUse>>;
  nameOf: (brivetId: string) => string | undefined;
  /** The other side of a direct message, when it is a Brivet. */
  participant?: { presence?: string };
  /** The open discussion, if any. */
  discussion?: Pick<DiscussionStatus, 'rootId'>;
}

/** "Ana and Bo are discussing…" while its Brivets answer, else "Discussion queued…". */
function discussionPhrase(input: HeaderStatusInput, rootId: string): string {
  const evaluating = distinct(
    input.events
      .filter((event) => event.discussionId === rootId && event.status === 'evaluating')
      .map((event) => event.brivetId),
  ).map((id) => input.nameOf(id) ?? 'A Brivet');
  if (evaluating.length === 0) return 'Discussion queued…';
  return `${evaluating.join(' and ')} ${evaluating.length === 1 ? 'is' : 'are'} discussing…`;
}

function phrase(input: HeaderStatusInput, brivetId: string): string {
  const name = input.nameOf(brivetId) ?? 'A Brivet';
  const capability = input.capabilities[brivetId];
  if (capability?.capability === 'tool') return `${name} is messaging ${capability.model}…`;
  if (capability?.capability === 'brain') {
    return capability.model === 'codex' ? `${name} is using Codex…` : `${name} is using Claude…`;
  }
  return input.direct ? 'Thinking…' : `${name} is thinking…`;
}

function distinct(ids: readonly string[]): string[] {
  return [...new Set(ids)];
}

export function headerStatus(input: HeaderStatusInput): string {
  const parts: string[] = input.discussion ? [discussionPhrase(input, input.discussion.rootId)] : [];
  const outside = input.events.filter((event) => event.discussionId === undefined);
  if (input.busy) {
    const evaluating = outside.filter((event) => event.status === 'evaluating');
    const addressed = evaluating.filter((event) => event.addressed);
    const shown = distinct((addressed.length > 0 ? addressed : evaluating).map((event) => event.brivetId));
    if (addressed.length === 0 && shown.length > 1) parts.push(`${shown.length} Brivets are evaluating…`);
    else if (shown.length > 0) parts.push(shown.map((id) => phrase(input, id)).join(' · '));
  }
  const queued = distinct(
    outside.filter((event) => event.addressed && event.status === 'queued').map((event) => event.brivetId),
  ).flatMap((id) => input.nameOf(id) ?? []);
  if (queued.length > 0) parts.push(`${queued.join(', ')} queued`);
  if (parts.length > 0) return parts.join(' · ');
  return input.participant?.presence === 'working' ? 'Thinking…' : '';
}

/**
 * Whether the header offers to stop the replies: while Brivets answer, or
 * while a reply's coding tool from before a relaunch still works on its host.
 */
export function canStopReplies(
  input: Pick<HeaderStatusInput, 'busy' | 'events'> & { stoppableRemoteRuns?: boolean },
  member: boolean,
): boolean {
  const answering =
    input.busy && input.events.some((event) => event.status === 'evaluating' || event.status === 'queued');
  return member && (answering || input.stoppableRemoteRuns === true);
}
