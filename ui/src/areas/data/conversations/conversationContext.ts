// The workspace as the conversation engine sees it for one conversation. Kept
// apart from sending so the supervisor tools, the command language and the
// views can build it without reaching the engine's sessions.
import type { ConversationContext } from './types';
import { chatScope } from '../workspace/scope';
import type { Conversation, DerivedWorkspaceSnapshot } from '../workspace/types';

/** What the conversation engine needs to know about the workspace for one conversation. */
export function conversationContext(
  snapshot: DerivedWorkspaceSnapshot,
  conversation: Conversation,
): ConversationContext {
  const others = snapshot.participants.filter((person) => person.id !== snapshot.me.id && person.kind === 'human');
  return {
    scope: chatScope(snapshot),
    conversation,
    workspace: snapshot.workspace,
    brivets: snapshot.brivets,
    people: [snapshot.me, ...others],
    orgChart: snapshot.orgChart,
    conversations: snapshot.conversations,
    brivetChannels: snapshot.brivetChannels,
  };
}
