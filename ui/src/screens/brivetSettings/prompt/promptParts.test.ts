import { describe, expect, it } from 'vitest';
import { DEFAULT_RUNTIME_PROMPT } from '../../../areas/behaviour/engine/defaultRuntimePrompt';
import { behaviorTreeText } from '../../../areas/behaviour/workflow/behaviorTreeText';
import { brivetFixture } from '../../../areas/data/workspace/testing/brivetFixture';
import {
  DEFAULT_RUNTIME_DRAFT,
  fullPrompt,
  promptParts,
  runtimePromptSetting,
  savedRuntimeDraft,
  typedRuntimeDraft,
} from './promptParts';

const WORKFLOW = {
  version: 1,
  nodes: [
    { id: 's', kind: 'scenario', text: 'Asked for a summary', position: { x: 0, y: 0 } },
    { id: 'r', kind: 'response', text: 'Reply in three bullets', position: { x: 200, y: 0 } },
  ],
  edges: [{ id: 'e', source: 's', target: 'r' }],
};

describe('the prompt preview parts', () => {
  it('sends base, behavior and runtime in that order, the tool text in its placeholder', () => {
    const brivet = brivetFixture({
      systemPrompt: '  # Role\nHelp.  ',
      runtimePrompt: 'Hi{{toolInstructions}}',
      workflow: WORKFLOW,
    });
    const parts = promptParts(brivet, 'TOOLS');
    expect(parts.base).toBe('# Role\nHelp.');
    expect(parts.toolsIncluded).toBe(true);
    const prompt = fullPrompt(parts);
    expect(prompt.startsWith(`# Role\nHelp.\n\n${behaviorTreeText(WORKFLOW)}\n\n`)).toBe(true);
    expect(prompt.endsWith('Hi\n\nTOOLS')).toBe(true);
  });

  it('leaves the behavior out while woke is true', () => {
    const parts = promptParts(
      brivetFixture({ systemPrompt: 'Base', woke: true, runtimePrompt: 'Run', workflow: WORKFLOW }),
    );
    expect(parts.behavior).toContain('respond: Reply in three bullets');
    expect(parts.behaviorIncluded).toBe(false);
    expect(fullPrompt(parts)).toBe('Base\n\nRun');
  });

  it('does not send the tools when the template lacks their placeholder, nor anything of a switched-off runtime', () => {
    const parts = promptParts(brivetFixture({ runtimePrompt: 'No tools here', tools: [{ tool: 'codex' }] }));
    expect(parts.toolsIncluded).toBe(false);
    const off = promptParts(brivetFixture({ systemPrompt: 'Base', woke: true, runtimeInstructionsDisabled: true }));
    expect([off.runtimeIncluded, off.toolsIncluded]).toEqual([false, false]);
    expect(fullPrompt(off)).toBe('Base');
  });

  it('saves null for the default template and the text, even empty, for an own one', () => {
    expect(savedRuntimeDraft(brivetFixture({}))).toEqual(DEFAULT_RUNTIME_DRAFT);
    expect(savedRuntimeDraft(brivetFixture({ runtimePrompt: '' }))).toEqual({ prompt: '', useDefault: false });
    expect(runtimePromptSetting(DEFAULT_RUNTIME_DRAFT)).toEqual({ runtimePrompt: null });
    expect(runtimePromptSetting(typedRuntimeDraft(''))).toEqual({ runtimePrompt: '' });
    expect(fullPrompt(promptParts(brivetFixture({ woke: true, runtimePrompt: '' })))).toBe('');
    expect(DEFAULT_RUNTIME_DRAFT.prompt).toBe(DEFAULT_RUNTIME_PROMPT);
  });
});
