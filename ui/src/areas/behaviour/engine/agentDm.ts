// Direct messages from one Brivet to another. Deliveries run one at a time in
// the order they were asked for, each in the two Brivets' own conversation.
// The session registry hands in how a conversation's session is reached, so
// this module never reaches the registry itself.
import type { ChatScope } from '../../data/journal/records';
import { exceedsCharacters, isBlank } from '../../../kit/text';
import { sameScopeJson } from '../../data/journal/records';
import { MAX_AGENT_DM_CHARACTERS } from './sessionChecks';
import type { ConversationContext } from '../../data/conversations/types';

/** What a delivery needs of a conversation's session. */
export interface DmSession {
  deliverAgentMessage(context: ConversationContext, senderId: string, body: string, remaining: number): Promise<void>;
  reportDeliveryError(error: unknown): void;
}

/** Queues one direct message; throws at once when its body is refused. */
export type DmDispatch = (
  context: ConversationContext,
  senderId: string,
  recipientId: string,
  body: string,
  remaining: number,
) => void;

/** The page's direct-message queue over the sessions `sessionOf` opens. */
export function brivetDmDispatch(sessionOf: (scope: ChatScope, conversationId: string) => DmSession): DmDispatch {
  let deliveries: Promise<void> = Promise.resolve();

  async function deliver(
    context: ConversationContext,
    senderId: string,
    recipientId: string,
    body: string,
    remaining: number,
  ): Promise<void> {
    const [{ openBrivetDirectMessage }, { chatScope }, { conversationContext }] = await Promise.all([
      import('../../data/workspace/directMessages'),
      import('../../data/workspace/scope'),
      import('../../data/conversations/conversationContext'),
    ]);
    const { snapshot, conversation } = await openBrivetDirectMessage(senderId, recipientId);
    const scope = chatScope(snapshot);
    if (!sameScopeJson(scope, context.scope)) throw new Error('The workspace changed before DM delivery.');
    const target: ConversationContext = {
      ...conversationContext(snapshot, conversation),
      onConversationChanged: context.onConversationChanged,
      eventCause: context.eventCause,
    };
    await sessionOf(scope, conversation.id).deliverAgentMessage(target, senderId, body, remaining);
    await context.onConversationChanged?.();
  }

  /** Queues the message and returns; a failed delivery is reported in the sending conversation. */
  return (context, senderId, recipientId, body, remaining) => {
    if (isBlank(body) || exceedsCharacters(body.trim(), MAX_AGENT_DM_CHARACTERS)) {
      throw new Error('A DM must contain 1–10,000 characters.');
    }
    deliveries = deliveries
      .then(() => deliver(context, senderId, recipientId, body, remaining))
      .catch((error: unknown) => sessionOf(context.scope, context.conversation.id).reportDeliveryError(error));
  };
}
