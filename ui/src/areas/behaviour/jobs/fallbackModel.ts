// A Chief of Staff whose soul is a coding agent and who has no fallbacks of
// its own borrows the soul of a hosted or local member Brivet, so the
// conversation's coordinator is never left without an answer.
import type { ConversationContext } from '../../data/conversations/types';
import { isConversationMember } from '../../data/workspace/rules';
import type { BrivetConfiguration } from '../../data/workspace/types';

const CLI_PREFIX = 'cli:';

function hasFallbacks(brivet: BrivetConfiguration): boolean {
  return Array.isArray(brivet.fallbackModels) && brivet.fallbackModels.length > 0;
}

export function withChiefFallbackModel(
  context: Pick<ConversationContext, 'workspace' | 'brivets' | 'conversation'>,
  brivet: BrivetConfiguration,
): BrivetConfiguration {
  if (context.workspace.chiefOfStaffId !== brivet.id || !brivet.soul.startsWith(CLI_PREFIX) || hasFallbacks(brivet)) {
    return brivet;
  }
  const lender = context.brivets.find(
    (candidate) =>
      typeof candidate.soul === 'string' &&
      candidate.soul !== '' &&
      !candidate.soul.startsWith(CLI_PREFIX) &&
      isConversationMember(context.conversation, candidate.id),
  );
  return lender ? { ...brivet, fallbackModels: [lender.soul] } : brivet;
}
