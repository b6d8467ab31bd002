import { describe, expect, it } from 'vitest';
import { requiresModelSetup } from './modelSetup';
import { finalTextOf, readStepText, type StepReadingOptions } from './stepReading';
import { ana } from '../../data/conversations/testing/fixtures';

const options: StepReadingOptions = {
  flagAllowed: true,
  discussionDelivery: false,
  eventMessage: { id: 'm1' },
  brivet: ana,
};
const flag = '{"message":"m1","flags":{"discuss":4}}';

describe('reading a model step', () => {
  it('takes a discussion flag only where one may be raised, and never inside a discussion', () => {
    expect(readStepText(flag, options)).toEqual({ kind: 'flag', severity: 4 });
    expect(() => readStepText(flag, { ...options, discussionDelivery: true })).toThrow(
      'A discussion permits only a text reply or a pass.',
    );
    const later = readStepText(flag, { ...options, flagAllowed: false });
    expect(later).toMatchObject({ kind: 'answer', action: { action: 'respond', body: flag } });
  });

  it('reads the coding-tool shorthand as a tool call, and prose as a reply', () => {
    const call = readStepText('@codex [default] run the tests', options);
    expect(call).toMatchObject({
      kind: 'answer',
      action: { action: 'message_tool', tool: 'codex', prompt: 'run the tests' },
    });
    expect(call.kind === 'answer' && finalTextOf(call)).toBe(
      '{"action":"message_tool","tool":"codex","prompt":"run the tests","matchedNodeIds":[]}',
    );
    const prose = readStepText('  Sounds good.  ', options);
    expect(prose.kind === 'answer' && finalTextOf(prose)).toBe(
      '{"action":"respond","body":"  Sounds good.  ","matchedNodeIds":[]}',
    );
    const silent = readStepText('<brivet-silent>', options);
    expect(silent).toEqual({ kind: 'answer', text: '<brivet-silent>', action: { action: 'silent' } });
  });
});

describe('model setup failures', () => {
  it.each([
    ["Set up this Brivet's model with OpenRouter before sending a message.", true],
    [new Error('Featherless rejected the saved key. Reconnect Featherless in Settings.'), true],
    [new Error('wrapped', { cause: new Error('Connect OpenRouter in Settings before sending a message.') }), true],
    ['OpenRouter timed out. Try again.', false],
  ])('recognises %s', (error, expected) => {
    expect(requiresModelSetup(error)).toBe(expected);
  });
});
