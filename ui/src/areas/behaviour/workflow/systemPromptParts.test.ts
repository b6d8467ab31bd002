import { describe, expect, it } from 'vitest';
import { brivetFixture } from '../../data/workspace/testing/brivetFixture';
import { extroversionGuidance } from './systemPrompt';
import { behaviorTreeText } from './behaviorTreeText';
import { effectiveSystemPrompt, systemPromptParts } from './systemPromptParts';

const WORKFLOW = {
  version: 1,
  nodes: [
    { id: 's', kind: 'scenario', text: 'Asked about pricing', position: { x: 0, y: 0 } },
    { id: 'r', kind: 'response', text: 'Link the price list', position: { x: 1, y: 0 } },
  ],
  edges: [{ id: 'e', source: 's', target: 'r' }],
};

describe('a Brivet’s system prompt', () => {
  it('is the trimmed base, the tree’s text and the guidance, each separated by a blank line', () => {
    const brivet = brivetFixture({ systemPrompt: '\n  Be kind.  ', workflow: WORKFLOW, extroversion: 30 });
    const parts = systemPromptParts(brivet);
    expect(parts).toEqual({
      base: 'Be kind.',
      behavior: `${behaviorTreeText(WORKFLOW)}\n\n${extroversionGuidance(brivet)}`,
      behaviorEnabled: true,
    });
    expect(effectiveSystemPrompt(brivet)).toBe(`Be kind.\n\n${parts.behavior}`);
  });

  it('leaves out an empty base and an absent tree', () => {
    const brivet = brivetFixture({ systemPrompt: '   ' });
    expect(effectiveSystemPrompt(brivet)).toBe(extroversionGuidance(brivet));
  });

  it('is the trimmed base alone for a woke Brivet, whose behavior is kept but not sent', () => {
    const brivet = brivetFixture({ systemPrompt: ' Only this. ', workflow: WORKFLOW, woke: true });
    expect(effectiveSystemPrompt(brivet)).toBe('Only this.');
    expect(systemPromptParts(brivet)).toMatchObject({ behaviorEnabled: false });
    expect(systemPromptParts(brivet).behavior).toContain('Link the price list');
  });
});
