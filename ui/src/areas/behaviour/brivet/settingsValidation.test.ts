import { describe, expect, it } from 'vitest';
import { validateBrivetSettings, withSettings } from './settingsValidation';

const scenario = (id: string, x = 0) => ({ id, kind: 'scenario', text: 'When asked', position: { x, y: 0 } });
const response = (id: string) => ({ id, kind: 'response', text: 'Say hello', position: { x: 200, y: 0 } });
const tree = {
  version: 1,
  nodes: [scenario('s1'), response('r1')],
  edges: [{ id: 'e1', source: 's1', target: 'r1' }],
};

// Every key the validation accepts, with a value it keeps as given or as normalised.
const accepted: [string, unknown, unknown?][] = [
  ['displayName', 'Ops Lead'],
  ['handle', 'ops-lead-2'],
  ['title', ''],
  ['statusText', 's'.repeat(2_000)],
  ['soul', 'openai/gpt-5'],
  ['brainModel', ''],
  ['systemPrompt', ''],
  ['visionModel', ''],
  ['imageModel', 'x'.repeat(512)],
  ['videoModel', 'v'],
  ['audioModel', 'a'],
  ['presence', 'working'],
  ['brain', 'cline'],
  ['autonomy', 'observe'],
  ['tools', [], []],
  [
    'tools',
    [
      { access: 'read-only', tool: 'claude', model: '' },
      { tool: 'codex', allowModelSelection: true, model: 'gpt-5.1-codex' },
    ],
    [
      { tool: 'claude', access: 'read-only' },
      { tool: 'codex', model: 'gpt-5.1-codex', allowModelSelection: true },
    ],
  ],
  ['roleId', null],
  ['roleId', 'chief-of-staff'],
  ['canPassThroughBrainResults', false],
  ['runtimePrompt', ''],
  ['runtimePrompt', null],
  ['runtimeInstructionsDisabled', true],
  ['woke', false],
  ['extroversion', 100],
  ['contention', 0],
  ['contextMessages', 1],
  ['contextMessages', 150],
  ['fallbackModels', ['a/b', 'c']],
  ['modelTimeoutMs', 180_000],
  ['modelTimeoutMs', 1_000],
  ['errorStrategy', 'notify-only'],
  ['usagePolicy', {}],
  ['usagePolicy', { rule: 'true', maxTokens: 0 }, { rule: 'true', maxTokens: 0 }],
  [
    'usagePolicy',
    { script: { source: 'print(1)', executable: 'python3' } },
    { script: { executable: 'python3', source: 'print(1)' } },
  ],
  [
    'voice',
    { voiceId: '', model: 'google/gemini-tts', extension: 'gemini' },
    { extension: 'gemini', model: 'google/gemini-tts', voiceId: '' },
  ],
  ['voice', null, undefined],
  ['workflow', tree],
];

const refused: [string, unknown, string][] = [
  ['displayName', '   ', 'Invalid displayName.'],
  ['displayName', 'x'.repeat(201), 'Invalid displayName.'],
  ['handle', 'Ops', 'Invalid handle.'],
  ['handle', 'ops lead', 'Invalid handle.'],
  ['handle', '', 'Invalid handle.'],
  ['handle', 'h'.repeat(81), 'Invalid handle.'],
  ['title', 7, 'Invalid title.'],
  ['statusText', 's'.repeat(2_001), 'Invalid statusText.'],
  ['soul', ' ', 'Invalid soul.'],
  ['brainModel', 'm'.repeat(513), 'Invalid brainModel.'],
  ['systemPrompt', null, 'Invalid systemPrompt.'],
  ['visionModel', false, 'Invalid visionModel.'],
  ['imageModel', 'x'.repeat(513), 'Invalid imageModel.'],
  ['videoModel', 1, 'Invalid videoModel.'],
  ['audioModel', [], 'Invalid audioModel.'],
  ['presence', 'busy', 'Invalid presence.'],
  ['brain', 'gpt', 'Invalid brain.'],
  ['autonomy', 'Act', 'Invalid autonomy.'],
  ['tools', {}, 'Tools must be a list of Codex and Claude configurations.'],
  [
    'tools',
    [{ tool: 'codex' }, { tool: 'claude' }, { tool: 'codex' }],
    'Tools must be a list of Codex and Claude configurations.',
  ],
  ['tools', [{ tool: 'codex' }, { tool: 'codex' }], 'Invalid or duplicate coding tool configuration.'],
  ['tools', [{ tool: 'opencode' }], 'Invalid or duplicate coding tool configuration.'],
  ['tools', [{ tool: 'codex', model: '-bad' }], 'Invalid or duplicate coding tool configuration.'],
  ['tools', [{ tool: 'codex', model: 'has space' }], 'Invalid or duplicate coding tool configuration.'],
  ['tools', [{ tool: 'codex', allowModelSelection: 'yes' }], 'Invalid or duplicate coding tool configuration.'],
  ['tools', [{ tool: 'codex', access: 'root' }], 'Invalid or duplicate coding tool configuration.'],
  ['tools', [{ tool: 'codex', sandbox: 'off' }], 'Invalid or duplicate coding tool configuration.'],
  ['tools', ['codex'], 'Invalid or duplicate coding tool configuration.'],
  ['roleId', 'ceo', 'Choose a listed agent role or null for a custom role.'],
  ['roleId', '', 'Choose a listed agent role or null for a custom role.'],
  ['canPassThroughBrainResults', 'true', 'Invalid coding output setting.'],
  ['runtimePrompt', 'r'.repeat(50_001), 'Invalid runtime prompt.'],
  ['runtimeInstructionsDisabled', 1, 'Invalid runtime instructions setting.'],
  ['woke', null, 'Invalid woke setting.'],
  ['extroversion', 50.5, 'Invalid extroversion.'],
  ['extroversion', '50', 'Invalid extroversion.'],
  ['contention', 101, 'Invalid contention.'],
  ['contextMessages', 0, 'Invalid contextMessages.'],
  ['contextMessages', 151, 'Invalid contextMessages.'],
  ['fallbackModels', ['a', 'a'], 'Fallbacks must be an ordered list of up to eight distinct model IDs.'],
  [
    'fallbackModels',
    Array.from({ length: 9 }, (_, i) => `m${i}`),
    'Fallbacks must be an ordered list of up to eight distinct model IDs.',
  ],
  ['fallbackModels', ['model '], 'Fallbacks must be an ordered list of up to eight distinct model IDs.'],
  ['fallbackModels', ['a\u0085b'], 'Fallbacks must be an ordered list of up to eight distinct model IDs.'],
  ['fallbackModels', ['m'.repeat(257)], 'Fallbacks must be an ordered list of up to eight distinct model IDs.'],
  ['fallbackModels', 'a', 'Fallbacks must be an ordered list of up to eight distinct model IDs.'],
  ['modelTimeoutMs', 999, 'Invalid model timeout.'],
  ['modelTimeoutMs', 180_001, 'Invalid model timeout.'],
  ['errorStrategy', 'retry', 'Invalid error strategy.'],
  ['usagePolicy', [], 'Usage policy must be an object.'],
  ['usagePolicy', { maxEvents: -1 }, 'Invalid usage limit: maxEvents.'],
  [
    'usagePolicy',
    { rule: 'x', script: { executable: 'node', source: '1' } },
    'Choose a usage script or a legacy rule, not both.',
  ],
  ['voice', 'gemini', 'Invalid voice.'],
  ['voice', { extension: 'gemini', model: 'google/x' }, 'Invalid voice.'],
  ['voice', { extension: 'azure', model: 'azure/x', voiceId: '' }, 'Invalid voice.'],
  ['voice', { extension: 'gemini', model: '', voiceId: '' }, 'Invalid voice.'],
  ['voice', { extension: 'gemini', model: 'google/x', voiceId: 'v'.repeat(257) }, 'Invalid voice.'],
  ['voice', { extension: 'gemini', model: 'google/x', voiceId: '', speed: 1 }, 'Invalid voice.'],
  [
    'voice',
    { extension: 'gemini', model: 'elevenlabs/x', voiceId: '' },
    'The voice model must belong to its extension.',
  ],
  ['voice', { extension: 'cartesia', model: 'google/x', voiceId: '' }, 'The voice model must belong to its extension.'],
  ['workflow', { ...tree, version: 2 }, 'Invalid workflow.'],
  ['workflow', { ...tree, nodes: [{ ...scenario('s1'), position: { x: Infinity, y: 0 } }] }, 'Invalid workflow.'],
  ['workflow', { ...tree, nodes: [{ ...scenario('s1'), text: 3 }] }, 'Invalid workflow.'],
  ['workflow', { ...tree, edges: [{ source: 's1', target: 'r1' }] }, 'Invalid workflow.'],
  [
    'workflow',
    { version: 1, nodes: [scenario('s1'), { ...response('r1'), text: ' ' }], edges: [] },
    'Connect each scenario to an action, decision, or more specific scenario. Action text cannot be empty. Connect each action to a scenario or decision.',
  ],
  ['id', 'brivet-x', 'Unknown or protected setting: id.'],
  ['kind', 'brivet', 'Unknown or protected setting: kind.'],
  ['createdAt', '2026-01-01T00:00:00.000Z', 'Unknown or protected setting: createdAt.'],
  ['managerId', 'human-avery', 'Unknown or protected setting: managerId.'],
  ['name', 'Ops', 'Unknown or protected setting: name.'],
];

describe('validateBrivetSettings', () => {
  it('accepts every setting and returns it normalised', () => {
    for (const entry of accepted) {
      const [key, value] = entry;
      const result = validateBrivetSettings({ [key]: value });
      expect(Object.keys(result), key).toEqual([key]);
      expect(result[key], key).toEqual(entry.length === 3 ? entry[2] : value);
    }
  });

  it.each(refused)('refuses %s = %j', (key, value, sentence) => {
    expect(() => validateBrivetSettings({ [key]: value })).toThrow(new Error(sentence));
  });

  it('covers all 29 settings', () => {
    expect(new Set(accepted.map(([key]) => key)).size).toBe(29);
  });

  it('refuses what is not an object, and accepts an empty change', () => {
    for (const value of [null, [], 'displayName', 3]) {
      expect(() => validateBrivetSettings(value)).toThrow(new Error('Settings must be an object.'));
    }
    expect(validateBrivetSettings({})).toEqual({});
  });

  it('names the first invalid key in the input order', () => {
    expect(() => validateBrivetSettings({ handle: 'Ops', soul: '' })).toThrow(new Error('Invalid handle.'));
    expect(() => validateBrivetSettings({ soul: '', handle: 'Ops' })).toThrow(new Error('Invalid soul.'));
    expect(() => validateBrivetSettings({ title: 'ok', id: 'x', woke: 'no' })).toThrow(
      new Error('Unknown or protected setting: id.'),
    );
  });

  it('counts characters, not code units', () => {
    expect(validateBrivetSettings({ displayName: '🦉'.repeat(200) }).displayName).toBe('🦉'.repeat(200));
    expect(() => validateBrivetSettings({ displayName: '🦉'.repeat(201) })).toThrow(new Error('Invalid displayName.'));
  });

  it('keeps a copy: later changes to the input do not reach the result', () => {
    const fallbackModels = ['a'];
    const result = validateBrivetSettings({ fallbackModels, workflow: tree });
    fallbackModels.push('b');
    tree.nodes[0]!.text = 'Changed';
    expect(result.fallbackModels).toEqual(['a']);
    expect((result.workflow as typeof tree).nodes[0]!.text).toBe('When asked');
    tree.nodes[0]!.text = 'When asked';
  });
});

describe('withSettings', () => {
  const saved = {
    id: 'brivet-a',
    brain: 'codex',
    brainModel: 'gpt-5',
    canPassThroughBrainResults: true,
    voice: { extension: 'gemini', model: 'google/x', voiceId: '' },
  };

  it.each([
    [
      'a new brain drops the old brain model',
      { brain: 'claude' },
      { brain: 'claude', canPassThroughBrainResults: true },
    ],
    [
      'a new brain keeps its own model',
      { brain: 'claude', brainModel: 'opus' },
      { brain: 'claude', brainModel: 'opus' },
    ],
    ['the same brain keeps its model', { brain: 'codex' }, { brain: 'codex', brainModel: 'gpt-5' }],
    [
      'no brain, no brain model and no pass-through',
      { brain: 'none', brainModel: 'x', canPassThroughBrainResults: true },
      { brain: 'none', canPassThroughBrainResults: false },
    ],
  ])('%s', (_, settings, expected) => {
    const next = withSettings(saved, validateBrivetSettings(settings));
    expect(next).toMatchObject(expected);
    if (!('brainModel' in expected)) expect(next).not.toHaveProperty('brainModel');
  });

  it('removes a saved voice for a null voice', () => {
    expect(withSettings(saved, validateBrivetSettings({ voice: null }))).not.toHaveProperty('voice');
  });
});
