import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { BUILT_IN_MODEL_FRAME } from '../../data/catalog/builtInFrame';
import { installFakeHost } from '../../../native/testing/fakeHost';
import {
  capabilityBindings,
  capabilityInstructions,
  runBrivetBrain,
  runCapabilityRequest,
  supportedBrain,
} from './brivetBrain';
import {
  parseCodingToolMessage,
  resolveCodingToolRequest,
  runBrivetTool,
  type ToolBrivet,
  type ToolTurnContext,
} from './brivetTool';
import { bundledCodingToolModels, loadCodingToolModels, type CodingToolModel } from './codingToolModels';
import { configuredCodingTools } from './codingTools';
import { codexMessage, installAgentHost } from './testing/agentHost';

const scope = { workspaceId: 'workspace-1', userId: 'user-1', apiOrigin: 'https://o.test' };
const models: CodingToolModel[] = [
  { id: 'gpt-6-astra', name: 'Astra', tool: 'codex', source: 'bundled catalog' },
  { id: 'opus', name: 'Opus', tool: 'claude', source: 'bundled catalog' },
];
const context: ToolTurnContext = {
  scope,
  event: { type: 'message' },
  conversation: { id: 'general', kind: 'channel' },
  trace: {
    conversationId: 'general',
    sourceMessageId: 'm-1',
    responseMessageId: 'r-1',
    brivetId: 'ada',
    stage: 'reply',
  },
  task: { id: 'task-1' },
};

afterEach(() => delete window.__brivetHost);

describe('tool messages', () => {
  it.each<[string, unknown]>([
    ['@codex fix the build', { tool: 'codex', prompt: 'fix the build', matchedNodeIds: [] }],
    ['@claude [default] do it', { tool: 'claude', prompt: 'do it', matchedNodeIds: [] }],
    ['  @codex [gpt-6-astra]\nrun it  ', { tool: 'codex', model: 'gpt-6-astra', prompt: 'run it', matchedNodeIds: [] }],
    ['@codexfix', undefined],
    ['ask @codex later', undefined],
  ])('%j', (text, expected) => {
    expect(parseCodingToolMessage(text)).toEqual(expected);
  });

  it.each(['@claude [x\nand more', '@codex', '@codex [gpt] ', '@codex [task in brackets]x'])('refuses %j', (text) => {
    expect(() => parseCodingToolMessage(text)).toThrow('Use @codex [model-id] task or @claude [model-id] task.');
  });
});

describe('resolving a tool request', () => {
  const fixed = { id: 'ada', tools: [{ tool: 'codex', model: 'gpt-6-astra' }] };
  const choosing = { id: 'ada', tools: [{ tool: 'claude', model: 'opus', allowModelSelection: true }] };
  it.each<[string, ToolBrivet, object, unknown]>([
    [
      'the saved model',
      fixed,
      { tool: 'codex', prompt: 'x' },
      { tool: 'codex', prompt: 'x', model: 'gpt-6-astra', matchedNodeIds: [] },
    ],
    [
      'a listed model',
      choosing,
      { tool: 'claude', prompt: 'x', model: 'opus' },
      { tool: 'claude', prompt: 'x', model: 'opus', matchedNodeIds: [] },
    ],
    ['not enabled', fixed, { tool: 'claude', prompt: 'x' }, '@claude is not enabled for this Brivet.'],
    [
      'a fixed model',
      fixed,
      { tool: 'codex', prompt: 'x', model: 'gpt-7' },
      '@codex uses a fixed model. Enable model selection in Tools before choosing another model.',
    ],
    [
      'an unlisted model',
      choosing,
      { tool: 'claude', prompt: 'x', model: 'sonnet' },
      'The model sonnet is not in the @claude catalog. Choose a listed model or the saved default.',
    ],
    [
      'a 513-character model',
      choosing,
      { tool: 'claude', prompt: 'x', model: 'm'.repeat(513) },
      'Invalid coding tool request.',
    ],
    [
      'an invalid tools list',
      { id: 'ada', tools: [{ tool: 'codex' }, { tool: 'codex' }] },
      { tool: 'codex', prompt: 'x' },
      'Invalid or duplicate coding tool configuration.',
    ],
  ])('%s', (_name, brivet, request, expected) => {
    if (typeof expected === 'string') expect(() => resolveCodingToolRequest(brivet, request, models)).toThrow(expected);
    else expect(resolveCodingToolRequest(brivet, request, models)).toEqual(expected);
  });

  it('throws the sentence of a tools list that is not a list, and reads a legacy brain', () => {
    expect(() => configuredCodingTools({ tools: 'codex' })).toThrow(
      'Tools must be a list of Codex and Claude configurations.',
    );
    expect(configuredCodingTools({ tools: [], brain: 'codex' })).toEqual([]);
    expect(configuredCodingTools({ brain: 'claude', brainModel: 'opus' })).toEqual([
      { tool: 'claude', model: 'opus', allowModelSelection: false },
    ]);
  });
});

describe('model lists', () => {
  it('asks the native side in the desktop app and uses the bundled catalog elsewhere', async () => {
    expect(await loadCodingToolModels(scope, 'ada')).toEqual(bundledCodingToolModels());
    const host = installFakeHost({ coding_tool_models: () => [models[0]] });
    expect(await loadCodingToolModels(scope, 'ada')).toEqual([models[0]]);
    expect(host.callsOf('coding_tool_models')).toEqual([{ scope, brivetId: 'ada' }]);
  });

  it('carries the same catalog document the native side compiles in', () => {
    const native = JSON.parse(
      readFileSync(resolve(__dirname, '../../../../../src/coding_tools/model_catalog.json'), 'utf8'),
    ) as Record<string, unknown>;
    const { id, name, version, researchedAt, models: entries, resolution } = BUILT_IN_MODEL_FRAME;
    expect(Object.keys(native)).toEqual(['id', 'name', 'version', 'researchedAt', 'models', 'resolution']);
    expect(native).toEqual({ id, name, version, researchedAt, models: entries, resolution });
  });
});

describe('running a tool or the brain', () => {
  it('runs the tool with its saved access and the conversation it answers', async () => {
    const fake = installAgentHost([['stdout', codexMessage('Fixed.')]]);
    fake.handlers.coding_tool_models = () => models;
    const brivet = { id: 'ada', tools: [{ tool: 'codex', access: 'read-only' }] };
    const signal = new AbortController().signal;
    await expect(
      runBrivetTool({ ...context, trace: undefined }, brivet, { tool: 'codex', prompt: 'fix it' }, signal),
    ).resolves.toBe('Fixed.');
    expect(fake.callsOf('run_workflow_agent')[0]).toMatchObject({
      purpose: 'tool',
      access: 'read-only',
      model: null,
      remoteContext: null,
    });
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    await expect(runBrivetTool(context, brivet, { tool: 'codex', prompt: 'fix it' }, signal)).rejects.toThrow(
      'The request trace could not be saved. The model request was not sent.',
    );
    expect(fake.callsOf('run_workflow_agent')).toHaveLength(1); // a trace that cannot be stored stops the run
  });

  it('asks only a supported brain, and binds only configured capabilities', async () => {
    expect(supportedBrain({ id: 'ada', brain: 'codex' })).toBe(true);
    expect(supportedBrain({ id: 'ada', brain: 'codex', tools: [] })).toBe(false);
    await expect(
      runBrivetBrain(context, { id: 'ada', brain: 'gemini' }, 'why?', new AbortController().signal),
    ).rejects.toThrow('The configured brain is unavailable. Choose Codex or Claude in Brivet settings.');
    const fake = installAgentHost([['stdout', codexMessage('42.')]]);
    const brain = { id: 'ada', brain: 'codex', brainModel: 'gpt-6-astra' };
    await expect(
      runBrivetBrain({ ...context, trace: undefined }, brain, 'why?', new AbortController().signal),
    ).resolves.toBe('42.');
    expect(fake.callsOf('run_workflow_agent')[0]).toMatchObject({
      purpose: 'brain',
      model: 'gpt-6-astra',
      access: null,
    });
    fake.remove();
    const vision = vi.fn(async () => 'A cat.');
    const brivet = { id: 'ada', brain: 'none', visionModel: 'pixtral', voice: { model: 'sonic' } };
    const bindings = capabilityBindings(brivet, { vision });
    expect(bindings).toEqual([
      { capability: 'vision', model: 'pixtral', available: true },
      { capability: 'voice', model: 'sonic', available: false },
    ]);
    expect(capabilityInstructions([])).toBe('No auxiliary capabilities are configured.');
    expect(capabilityInstructions(bindings)).toMatch(/^Configured capability bindings \(data\): \[.*\]\.\nYou choose/);
    const signal = new AbortController().signal;
    await expect(
      runCapabilityRequest(context, brivet, { capability: 'vision', prompt: 'look' }, { vision }, signal),
    ).resolves.toBe('A cat.');
    await expect(
      runCapabilityRequest(context, brivet, { capability: 'voice', prompt: 'say' }, { vision }, signal),
    ).rejects.toThrow("This Brivet's configured voice capability is unavailable.");
    await expect(
      runCapabilityRequest(
        context,
        brivet,
        { capability: 'vision', prompt: 'look' },
        { vision: async () => ' ' },
        signal,
      ),
    ).rejects.toThrow('The capability returned an empty or oversized result.');
    await expect(
      runCapabilityRequest(context, brivet, { capability: 'vision', prompt: '' }, { vision }, signal),
    ).rejects.toThrow('Invalid capability request.');
  });
});
