// messages.list, messages.send and messages.delete.
import { validateMessageSelection } from '../../data/conversations/messageSelection';
import type { LocalChatMessage } from '../../data/journal/records';
import { conversationContext } from '../../data/conversations/conversationContext';
import { isConversationMember } from '../../data/workspace/rules';
import type { Conversation } from '../../data/workspace/types';
import { isNonBlankString } from './checks';
import { resolveConversation } from './resolve';
import { applyZeusPolicy, type CommandRun } from './run';

const DELETION_REQUEST_ID = /^[A-Za-z0-9_-]{1,160}$/;
const MAX_BODY_CHARACTERS = 100_000;

function targetConversation(run: CommandRun): Conversation {
  const conversation = resolveConversation(run, run.request.conversation);
  if (run.context && conversation.id !== run.context.conversationId) {
    throw new Error('A Brivet CLI message action is limited to its current conversation.');
  }
  return conversation;
}

function requireMembership(run: CommandRun, conversation: Conversation): void {
  if (!isConversationMember(conversation, run.actorId)) throw new Error('Only conversation members can write to it.');
}

async function listMessages(run: CommandRun): Promise<LocalChatMessage[]> {
  const conversation = targetConversation(run);
  applyZeusPolicy(run);
  const limit = run.request.limit ?? 20;
  if (typeof limit !== 'number' || !Number.isInteger(limit) || limit < 1 || limit > 100) {
    throw new Error('List between 1 and 100 messages.');
  }
  if (run.context) {
    return run.context.history
      .filter((message) => message.status !== 'working' && message.deleted !== true)
      .slice(-limit);
  }
  const session = await run.services.session(run.scope, conversation.id);
  await session.load(true);
  return session
    .snapshot()
    .messages.filter((message) => message.status !== 'working')
    .slice(-limit);
}

async function sendMessage(run: CommandRun): Promise<{ sent?: true; conversationId: string }> {
  const conversation = targetConversation(run);
  requireMembership(run, conversation);
  const { body } = run.request;
  if (!isNonBlankString(body) || [...body].length > MAX_BODY_CHARACTERS) {
    throw new Error('Enter a message with up to 100,000 characters.');
  }
  applyZeusPolicy(run);
  if (run.context) {
    await run.context.send(body.trim());
    return { conversationId: conversation.id };
  }
  const session = await run.services.session(run.scope, conversation.id);
  const sent = await session.send(conversationContext(run.snapshot, conversation), body);
  if (!sent) throw new Error(session.snapshot().error ?? 'Message could not be sent.');
  return { sent: true, conversationId: conversation.id };
}

async function deleteMessages(
  run: CommandRun,
): Promise<{ conversationId: string; deletedIds: string[]; requestId: string }> {
  const conversation = targetConversation(run);
  requireMembership(run, conversation);
  const { messageIds } = validateMessageSelection({ messageIds: run.request.messageIds }) as { messageIds: string[] };
  const requestId = run.request.requestId ?? run.services.newId();
  if (typeof requestId !== 'string' || !DELETION_REQUEST_ID.test(requestId)) {
    throw new Error('Invalid deletion request ID.');
  }
  applyZeusPolicy(run, messageIds.length);
  let deletedIds: string[];
  if (run.context) {
    await run.context.delete(messageIds);
    deletedIds = messageIds;
  } else {
    const session = await run.services.session(run.scope, conversation.id);
    deletedIds = await session.deleteMessages(
      conversationContext(run.snapshot, conversation),
      messageIds,
      `cli:${requestId}`,
      'cli',
    );
  }
  return { conversationId: conversation.id, deletedIds, requestId };
}

export const MESSAGE_COMMANDS = {
  'messages.list': listMessages,
  'messages.send': sendMessage,
  'messages.delete': deleteMessages,
};
