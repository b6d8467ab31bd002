// The parts of a Brivet's system prompt as the preview shows them: the base
// instructions, the behavior guidance, the runtime template and the tool
// instructions, which of them are sent, and the whole prompt in sending order.
import {
  DEFAULT_RUNTIME_PROMPT,
  RUNTIME_PROMPT_MAX_LENGTH,
} from '../../../areas/behaviour/engine/defaultRuntimePrompt';
import { runtimePromptOf, usesToolInstructions } from '../../../areas/behaviour/engine/runtimePrompt';
import { systemPromptParts } from '../../../areas/behaviour/workflow/systemPromptParts';
import type { BrivetConfiguration } from '../../../areas/data/workspace/types';

export interface PromptParts {
  base: string;
  behavior: string;
  behaviorIncluded: boolean;
  runtime: string;
  runtimeIncluded: boolean;
  toolText: string;
  toolsIncluded: boolean;
}

/** The Brivet's prompt parts; `toolText` comes from the coding tools' own area. */
export function promptParts(brivet: BrivetConfiguration, toolText = ''): PromptParts {
  const { base, behavior, behaviorEnabled } = systemPromptParts(brivet);
  return {
    base,
    behavior,
    behaviorIncluded: behaviorEnabled,
    runtime: runtimePromptOf(brivet),
    runtimeIncluded: brivet.runtimeInstructionsDisabled !== true,
    toolText,
    toolsIncluded: usesToolInstructions(brivet),
  };
}

/** The included parts in sending order: base, behavior, runtime (with the tool text in its place). */
export function fullPrompt(parts: PromptParts): string {
  const runtime = parts.runtimeIncluded
    ? parts.runtime.replaceAll('{{toolInstructions}}', `\n\n${parts.toolText}`)
    : '';
  return [parts.base, parts.behaviorIncluded ? parts.behavior : '', runtime]
    .filter((part) => part.trim() !== '')
    .join('\n\n');
}

export interface RuntimeDraft {
  prompt: string;
  useDefault: boolean;
}

export function savedRuntimeDraft(brivet: BrivetConfiguration): RuntimeDraft {
  const useDefault = brivet.runtimePrompt === undefined || brivet.runtimePrompt === null;
  return { prompt: useDefault ? DEFAULT_RUNTIME_PROMPT : runtimePromptOf(brivet), useDefault };
}

/** What an editor draft saves: null while it is the default, else the text (even an empty one). */
export function runtimePromptSetting(draft: RuntimeDraft): { runtimePrompt: string | null } {
  return { runtimePrompt: draft.useDefault ? null : draft.prompt };
}

/** Typing in the template makes it the Brivet's own. */
export function typedRuntimeDraft(prompt: string): RuntimeDraft {
  return { prompt: prompt.slice(0, RUNTIME_PROMPT_MAX_LENGTH), useDefault: false };
}

export const DEFAULT_RUNTIME_DRAFT: RuntimeDraft = { prompt: DEFAULT_RUNTIME_PROMPT, useDefault: true };
