// Which setup card, if any, takes answers: the Chief of Staff's latest
// complete setup question that the owner has not answered yet.
import { parseSetupQuestion, type SetupQuestion } from '../../../areas/behaviour/engine/setupQuestion';
import type { LocalChatMessage } from '../../../areas/data/journal/records';
import { validateCollectedDetails } from '../../../areas/behaviour/brivet/collectedDetails';
import { isCompleteMessageOf } from './creatorThread';

export interface ActiveSetupCard {
  message: LocalChatMessage;
  question: SetupQuestion;
  /** A namer card whose draft can be carried over; it has its own buttons. */
  namerDraft?: Record<string, unknown>;
}

export function activeSetupCard(
  messages: readonly LocalChatMessage[],
  chiefId: string | undefined,
  ownerId: string,
): ActiveSetupCard | undefined {
  if (chiefId === undefined) return undefined;
  const index = messages.findLastIndex((message) => isCompleteMessageOf(message, chiefId));
  const message = messages[index];
  const question = message ? parseSetupQuestion(message.body) : undefined;
  if (!message || !question) return undefined;
  const answered = messages
    .slice(index + 1)
    .some((later) => later.senderId === ownerId && later.role === 'user' && later.deleted !== true);
  if (answered) return undefined;
  if (question.widget.kind !== 'namer' || !question.draft) return { message, question };
  try {
    validateCollectedDetails(question.draft);
    return { message, question, namerDraft: question.draft };
  } catch {
    return { message, question };
  }
}
