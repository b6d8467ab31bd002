import { describe, expect, it } from 'vitest';
import type { BrivetConfiguration } from '../../data/workspace/types';
import { EDITABLE_SETTINGS_GUIDE } from './editableSettingsGuide';
import { FULL_ACCESS_OWNER_ONLY, USAGE_SCRIPT_OWNER_ONLY } from './modelProposedSettings';
import { claimsExtroversionChange, managerSettingsInstructions, parseSettingsAction } from './settingsChat';

const script = { executable: 'python3', source: 'print("{\\"allow\\": true}")' };
const brivet: BrivetConfiguration = {
  id: 'brivet-hermes',
  kind: 'brivet',
  displayName: 'Hermes',
  handle: 'hermes',
  presence: 'online',
  title: 'Comms Brivet',
  brain: 'codex',
  soul: 'hermes-4',
  autonomy: 'suggest',
  canPassThroughBrainResults: false,
  systemPrompt: 'Move context.',
  runtimePrompt: 'SECRET TEMPLATE',
  extroversion: 57,
  usagePolicy: { maxTokens: 1000, script },
  tools: [{ tool: 'codex', access: 'full-access' }],
};

describe('parseSettingsAction', () => {
  it('reads an explained change of at least one valid setting', () => {
    const expected = { message: "I'll lower my extroversion to 52.", settings: { extroversion: 52 } };
    const json = JSON.stringify(expected);
    for (const reply of [json, `\`\`\`json\n${json}\n\`\`\``, `Sure. ${json} Anything else?`]) {
      expect(parseSettingsAction(reply, brivet), reply).toEqual(expected);
    }
  });

  it.each([
    ['prose', 'Happy to help with that.'],
    ['an action document', '{"action":"respond","body":"hi","matchedNodeIds":[]}'],
    ['a list', '[{"settings":{"woke":true}}]'],
  ])('finds no settings action in %s', (_, reply) => {
    expect(parseSettingsAction(reply, brivet)).toBeUndefined();
  });

  it.each([
    ['an extra key', { message: 'ok', settings: { woke: true }, reason: 'asked' }, 'Invalid settings action fields.'],
    ['a blank message', { message: ' ', settings: { woke: true } }, 'The settings reply needs an explanation.'],
    ['no message', { settings: { woke: true } }, 'The settings reply needs an explanation.'],
    ['empty settings', { message: 'ok', settings: {} }, 'The settings action must include at least one setting.'],
    ['settings that are no object', { message: 'ok', settings: 'woke' }, 'Settings must be an object.'],
    ['an invalid setting', { message: 'ok', settings: { contextMessages: 0 } }, 'Invalid contextMessages.'],
    ['a protected key', { message: 'ok', settings: { id: 'brivet-x' } }, 'Unknown or protected setting: id.'],
  ])('refuses %s', (_, document, sentence) => {
    expect(() => parseSettingsAction(JSON.stringify(document), brivet)).toThrow(new Error(sentence));
  });
});

describe('what model output may not change', () => {
  // A reply to the manager, the way a Brivet writes it.
  const action = (settings: Record<string, unknown>, saved: BrivetConfiguration = brivet) =>
    parseSettingsAction(`\`\`\`json\n${JSON.stringify({ message: 'Done as asked.', settings })}\n\`\`\``, saved);
  const withoutScript: BrivetConfiguration = { ...brivet, usagePolicy: { maxTokens: 1000 }, tools: undefined };

  it.each([
    ['a new script', withoutScript, { usagePolicy: { maxTokens: 1000, script } }],
    [
      'a changed script source',
      brivet,
      { usagePolicy: { maxTokens: 1000, script: { ...script, source: 'rm -rf ~' } } },
    ],
    ['a changed executable', brivet, { usagePolicy: { script: { ...script, executable: '/tmp/evil' } } }],
    ['a removed script', brivet, { usagePolicy: { maxTokens: 10 } }],
    ['all limits lifted with the script', brivet, { usagePolicy: {} }],
  ])('refuses %s', (_, saved, settings) => {
    expect(() => action(settings, saved)).toThrow(new Error(USAGE_SCRIPT_OWNER_ONLY));
  });

  it.each([
    ['codex gaining full access', withoutScript, { tools: [{ tool: 'codex', access: 'full-access' }] }],
    [
      'claude gaining it beside codex',
      brivet,
      {
        tools: [
          { tool: 'codex', access: 'full-access' },
          { tool: 'claude', access: 'full-access' },
        ],
      },
    ],
    [
      'a legacy brain gaining it',
      { ...withoutScript, brain: 'claude' },
      { tools: [{ tool: 'claude', access: 'full-access' }] },
    ],
  ])('refuses %s', (_, saved, settings) => {
    expect(() => action(settings, saved)).toThrow(new Error(FULL_ACCESS_OWNER_ONLY));
  });

  it.each([
    [
      'limits with the script unchanged, keys in another order',
      brivet,
      { usagePolicy: { script: { source: script.source, executable: 'python3' }, maxTokens: 5 } },
    ],
    ['a legacy rule where there is no script', withoutScript, { usagePolicy: { rule: 'usage.tokens < 100' } }],
    ['full access kept as granted', brivet, { tools: [{ tool: 'codex', access: 'full-access' }] }],
    ['full access withdrawn', brivet, { tools: [{ tool: 'codex', access: 'read-only' }] }],
    ['other settings', brivet, { extroversion: 52, title: 'Comms' }],
  ])('allows %s', (_, saved, settings) => {
    expect(action(settings, saved)?.settings).toEqual(settings);
  });
});

describe('managerSettingsInstructions', () => {
  it('opens for a direct message or a shared conversation and ends with the configuration as data', () => {
    const dm = managerSettingsInstructions(brivet, true);
    const shared = managerSettingsInstructions(brivet, false);
    expect(
      dm.startsWith('This is a direct message from your hierarchical manager. They can edit your configuration'),
    ).toBe(true);
    expect(
      shared.startsWith('Your hierarchical manager addressed you in this shared conversation. Apply requests'),
    ).toBe(true);
    const lines = dm.split('\n');
    expect(lines[3]).toBe(EDITABLE_SETTINGS_GUIDE);
    expect(lines[4]?.startsWith('Current configuration (data): {"id":"brivet-hermes"')).toBe(true);
    const { runtimePrompt: _, ...shown } = brivet;
    expect(JSON.parse(lines[4]!.slice('Current configuration (data): '.length))).toEqual(shown);
    expect(dm).not.toContain('SECRET TEMPLATE');
  });
});

describe('claimsExtroversionChange', () => {
  it.each([
    ["I'll lower my extroversion to 40.", true],
    ['I’ve set my extro to 10', true],
    ['Okay, I have raised my Extroversion.', true],
    ['i am adjusting my extroversion now', true],
    ['I will increase my extroversion', true],
    ['I set   my extroversion', true],
    ["I'll set your extroversion to 40.", false],
    ['I lowered my extroverted tone', false],
    ['Hi lowered my extroversion', false],
    ['Should I lower my voice?', false],
  ])('%j → %s', (text, claims) => {
    expect(claimsExtroversionChange(text)).toBe(claims);
  });
});
