// A Brivet's own instructions and the behavior text that follows them: what
// the prompt preview shows part by part, and what begins every system
// message the Brivet is sent.
import { extroversionGuidance } from './systemPrompt';
import type { BrivetConfiguration } from '../../data/workspace/types';
import { behaviorTreeText } from './behaviorTreeText';

export interface SystemPromptParts {
  base: string;
  behavior: string;
  /** False while the Brivet is "woke": its behavior is kept but not sent. */
  behaviorEnabled: boolean;
}

export function systemPromptParts(brivet: BrivetConfiguration): SystemPromptParts {
  const behavior = [behaviorTreeText(brivet.workflow), extroversionGuidance(brivet)]
    .filter((part) => part !== '')
    .join('\n\n');
  const base = typeof brivet.systemPrompt === 'string' ? brivet.systemPrompt.trim() : '';
  return { base, behavior, behaviorEnabled: brivet.woke !== true };
}

/** The base instructions, then the behavior text unless the Brivet is "woke". */
export function effectiveSystemPrompt(brivet: BrivetConfiguration): string {
  const { base, behavior, behaviorEnabled } = systemPromptParts(brivet);
  if (!behaviorEnabled) return base;
  return [base, behavior].filter((part) => part !== '').join('\n\n');
}
