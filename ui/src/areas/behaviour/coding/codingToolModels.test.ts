import { describe, expect, it } from 'vitest';
import type { FrameModel } from '../../data/catalog/frameRecords';
import {
  bundledCodingToolModels,
  codingToolBindings,
  codingToolInstructions,
  type ToolWorkspace,
} from './codingToolModels';

const frameModel = (id: string, provider: string, brains: FrameModel['brains']): FrameModel => ({
  id,
  name: id.toUpperCase(),
  provider,
  score: 1,
  source: 'https://example.test',
  brains,
});

const CATALOG = [
  frameModel('opus', 'Anthropic', ['claude', 'opencode']),
  frameModel('gpt', 'OpenAI', ['codex']),
  frameModel('open', 'DeepSeek', ['opencode']),
  // A brain listed for a provider it does not drive is not a tool model.
  frameModel('odd', 'DeepSeek', ['codex']),
];

describe('coding tool models', () => {
  it('takes the catalog’s models each tool drives, in catalog order', () => {
    expect(bundledCodingToolModels(CATALOG)).toEqual([
      { id: 'opus', name: 'OPUS', tool: 'claude', source: 'bundled catalog' },
      { id: 'gpt', name: 'GPT', tool: 'codex', source: 'bundled catalog' },
    ]);
  });

  it('binds each configured tool to its own models and access', () => {
    const models = bundledCodingToolModels(CATALOG);
    const bindings = codingToolBindings(
      { tools: [{ tool: 'codex', model: 'gpt', allowModelSelection: true }] },
      models,
    );
    expect(bindings).toEqual([
      {
        tool: 'codex',
        model: 'gpt',
        allowModelSelection: true,
        models: [models[1]],
        access: 'workspace-write',
        accountAccess: 'unverified',
      },
    ]);
    expect(codingToolBindings({ brain: 'claude', brainModel: 'opus' }, models)[0]).toMatchObject({
      tool: 'claude',
      model: 'opus',
      allowModelSelection: false,
    });
  });

  it('says when no tool is enabled', () => {
    expect(codingToolInstructions([])).toBe('No coding tools are enabled.');
  });

  it.each<[string, ToolWorkspace, string]>([
    ['no workspace line when it is not known', undefined, '.\nChoose an enabled tool'],
    [
      'the personal workspace',
      null,
      '.\nSelected workspace: your persistent personal workspace on this computer.\nChoose',
    ],
    [
      'an unavailable workspace',
      { error: 'The folder is gone' },
      '\nSelected workspace is unavailable: The folder is gone. Do not claim access or fall back to another folder.\n',
    ],
    [
      'a remote workspace',
      { path: '/srv/app', sshHost: 'build' },
      '\nSelected workspace (authoritative saved grant, availability checked at execution): {"path":"/srv/app","sshHost":"build"}. Tools execute on this SSH host,',
    ],
  ])('names %s', (_, workspace, expected) => {
    const bindings = codingToolBindings({ tools: [{ tool: 'claude' }] }, []);
    const text = codingToolInstructions(bindings, workspace);
    expect(text.startsWith('Your coding tools (data): [{"tool":"claude","models":[],"access":"workspace-write"')).toBe(
      true,
    );
    expect(text).toContain(expected);
    expect(text.endsWith('Do not claim success before the actual result.')).toBe(true);
  });
});
