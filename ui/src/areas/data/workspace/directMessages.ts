// Direct messages and their threads, all kept in the DM index.
import type { ChatScope } from '../journal/records';
import { readDirectMessageIndex, writeDirectMessageEntry } from './dmIndex';
import { canViewConversation, findChiefOfStaff } from './rules';
import { chatScope, localWorkspaceScope, sameScope } from './scope';
import { SEED_SAMPLE_MEMBER_IDS } from './seed';
import { workspaceConversations } from './snapshot';
import { loadWorkspace } from './store';
import { getWorkspaceSnapshot } from './sync';
import type { Conversation, DerivedWorkspaceSnapshot } from './types';

const MAX_THREAD_NAME = 120;

function emptyConversation(fields: Pick<Conversation, 'id' | 'kind' | 'name' | 'participantIds'>): Conversation {
  return { ...fields, unreadCount: 0, lastMessagePreview: '', updatedAt: new Date().toISOString() };
}

function holdsExactly(conversation: Conversation, ids: readonly string[]): boolean {
  const members = new Set(conversation.participantIds);
  return members.size === ids.length && ids.every((id) => members.has(id));
}

function threadName(name: string): string {
  const length = [...name].length;
  if (length < 1 || length > MAX_THREAD_NAME) throw new Error('Use a thread name between 1 and 120 characters.');
  return name;
}

/** The owner's DM with a person or Brivet, opened when it does not exist yet. */
export async function openDirectMessage(
  participantId: string,
  snapshot: DerivedWorkspaceSnapshot,
): Promise<Conversation> {
  const me = snapshot.me.id;
  // The seed's samples are kept out of DMs: the index would drop a DM with one as soon as it is read.
  const target = [...snapshot.participants, ...snapshot.brivets].find(
    (candidate) =>
      candidate.id === participantId && candidate.id !== me && !SEED_SAMPLE_MEMBER_IDS.includes(candidate.id),
  );
  if (!target) throw new Error('Choose a human or agent to message.');
  const scope = chatScope(snapshot);
  const existing = [...readDirectMessageIndex(scope), ...snapshot.conversations].find(
    (conversation) =>
      conversation.kind === 'dm' &&
      conversation.parentConversationId === undefined &&
      holdsExactly(conversation, [me, target.id]),
  );
  if (existing) return existing;
  const conversation = emptyConversation({
    id: `dm-${target.id}`,
    kind: 'dm',
    name: target.displayName,
    participantIds: [me, target.id],
  });
  writeDirectMessageEntry(scope, conversation);
  return conversation;
}

function startThread(
  parentId: string,
  snapshot: DerivedWorkspaceSnapshot,
  name: string | undefined,
  purpose: string | undefined,
): Conversation {
  const scope = chatScope(snapshot);
  if (!sameScope(localWorkspaceScope(), scope)) throw new Error('The workspace changed. Open this DM again.');
  const parent = workspaceConversations(loadWorkspace()).find((conversation) => conversation.id === parentId);
  if (
    !parent ||
    parent.kind === 'channel' ||
    parent.parentConversationId !== undefined ||
    !parent.participantIds.includes(snapshot.me.id)
  ) {
    throw new Error('Only a participant can start a thread in this DM.');
  }
  const threads = readDirectMessageIndex(scope).filter(
    (conversation) => conversation.parentConversationId === parent.id,
  );
  if (purpose !== undefined) {
    const existing = threads.find((thread) => thread.purpose === purpose);
    if (existing) return existing;
  }
  const thread: Conversation = {
    ...emptyConversation({
      id: `dm-thread-${crypto.randomUUID()}`,
      kind: parent.kind,
      name: threadName(name === undefined ? `Conversation ${threads.length + 1}` : name.trim()),
      participantIds: [...parent.participantIds],
    }),
    parentConversationId: parent.id,
    ...(purpose === undefined ? {} : { purpose }),
  };
  writeDirectMessageEntry(scope, thread);
  return thread;
}

/** A new thread inside a DM the owner belongs to. */
export async function createDirectMessageThread(
  parentId: string,
  snapshot: DerivedWorkspaceSnapshot,
  name?: string,
): Promise<Conversation> {
  return startThread(parentId, snapshot, name, undefined);
}

export async function renameDirectMessageThread(
  threadId: string,
  name: string,
  scope: ChatScope,
): Promise<Conversation> {
  const snapshot = await getWorkspaceSnapshot();
  if (!sameScope(chatScope(snapshot), scope)) throw new Error('The workspace changed. Open this DM again.');
  const thread = snapshot.conversations.find((conversation) => conversation.id === threadId);
  const stored = readDirectMessageIndex(scope).find((conversation) => conversation.id === threadId);
  if (
    !thread ||
    !stored ||
    thread.parentConversationId === undefined ||
    !thread.participantIds.includes(snapshot.me.id)
  ) {
    throw new Error('Only a participant can rename this DM thread.');
  }
  const renamed = threadName(name.trim());
  writeDirectMessageEntry(scope, { ...stored, name: renamed });
  return { ...thread, name: renamed };
}

/** The DM between two Brivets, for messages the engine passes between them. */
export async function openBrivetDirectMessage(
  brivetId: string,
  otherBrivetId: string,
): Promise<{ snapshot: DerivedWorkspaceSnapshot; conversation: Conversation }> {
  const snapshot = await getWorkspaceSnapshot();
  const first = snapshot.brivets.find((brivet) => brivet.id === brivetId);
  const second = snapshot.brivets.find((brivet) => brivet.id === otherBrivetId);
  if (!first || !second || brivetId === otherBrivetId) throw new Error('Choose another Brivet in this workspace.');
  const pair = [brivetId, otherBrivetId].sort();
  const scope = chatScope(snapshot);
  const existing = readDirectMessageIndex(scope).find(
    (conversation) => conversation.parentConversationId === undefined && holdsExactly(conversation, pair),
  );
  if (existing) return { snapshot, conversation: existing };
  const conversation = emptyConversation({
    id: `agent-dm-${encodeURIComponent(pair[0] as string)}-${encodeURIComponent(pair[1] as string)}`,
    kind: 'dm',
    name: `${first.displayName} ↔ ${second.displayName}`,
    participantIds: pair,
  });
  writeDirectMessageEntry(scope, conversation);
  const visible = canViewConversation(snapshot, conversation);
  return {
    snapshot: visible ? { ...snapshot, conversations: [...snapshot.conversations, conversation] } : snapshot,
    conversation,
  };
}

/** The owner's thread with the Chief of Staff about the organization chart, reused once it exists. */
export async function openOrganizationChartThread(
  snapshot: DerivedWorkspaceSnapshot,
): Promise<{ parent: Conversation; thread: Conversation }> {
  if (!sameScope(localWorkspaceScope(), chatScope(snapshot))) {
    throw new Error('The workspace changed. Reopen the organization chart.');
  }
  const chief = findChiefOfStaff(snapshot);
  if (!chief) throw new Error('Appoint a Chief of Staff to start this conversation.');
  const parent = await openDirectMessage(chief.id, snapshot);
  const thread = startThread(parent.id, snapshot, 'Org chart', 'org-chart');
  return { parent, thread };
}
