// Runtime events as the engine records them: what happened to which Brivet,
// in which conversation and chain, addressed to its managers when it failed.
import type { LocalChatMessage } from '../../data/journal/records';
import type { RuntimeEventRecord, RuntimeEventType } from '../../data/journal/runtimeEvents';
import { managementChain } from '../../data/workspace/rules';
import type { BrivetConfiguration } from '../../data/workspace/types';
import type { SessionDependencies } from './dependencies';
import { errorSentence } from '../../../kit/errorSentence';
import { messageChainId } from '../../data/conversations/events';
import { leadingCharacters } from '../../../kit/text';
import type { ConversationContext } from '../../data/conversations/types';

export type RuntimeExtra = Partial<Omit<RuntimeEventRecord, 'version' | 'id' | 'occurredAt' | 'type'>>;

/** Builds the event, hands it to the runtime-event store when there is one, and returns it. */
export async function recordRuntime(
  dependencies: SessionDependencies,
  context: ConversationContext,
  brivet: BrivetConfiguration,
  message: Pick<LocalChatMessage, 'id' | 'turnId'>,
  type: RuntimeEventType,
  extra: RuntimeExtra = {},
): Promise<RuntimeEventRecord> {
  const event: RuntimeEventRecord = {
    version: 1,
    id: crypto.randomUUID(),
    occurredAt: new Date().toISOString(),
    type,
    brivetId: brivet.id,
    conversationId: context.conversation.id,
    messageId: message.id,
    chainId: messageChainId(message),
    stage: 'reply',
    ...(type === 'runtime.error'
      ? { recipients: managementChain(context.orgChart, brivet.id).map((entry) => entry.id) }
      : {}),
    ...extra,
  };
  await dependencies.runtimeEvent(context.scope, event);
  return event;
}

/** Records that a person's message could not be saved; the event's id, when it was recorded. */
export async function recordConversationSaveFailure(
  dependencies: SessionDependencies,
  context: ConversationContext,
  message: Pick<LocalChatMessage, 'id' | 'turnId'>,
  error: unknown,
): Promise<string | undefined> {
  const brivet = context.brivets.find((candidate) => context.conversation.participantIds.includes(candidate.id));
  if (!brivet) return undefined;
  try {
    const event = await recordRuntime(dependencies, context, brivet, message, 'runtime.error', {
      stage: 'storage',
      category: 'storage',
      summary: `Message could not be saved: ${leadingCharacters(errorSentence(error), 400)}`,
    });
    return event.id;
  } catch {
    return undefined;
  }
}
