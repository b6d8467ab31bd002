import { describe, expect, it } from 'vitest';
import { defaultModelOptions, withTool, withToolChange, withToolModel } from './tools';

describe('the tools section', () => {
  it('adds a tool with the safe defaults once, and removes it', () => {
    const codex = withTool([], 'codex', true);
    expect(codex).toEqual([{ tool: 'codex', allowModelSelection: false, access: 'workspace-write' }]);
    expect(withTool(codex, 'codex', true)).toEqual(codex);
    expect(withTool(codex, 'codex', false)).toEqual([]);
  });

  it('changes one tool only, and an empty model falls back to the tool’s default', () => {
    const tools = [
      { tool: 'codex' as const, model: 'gpt-5' },
      { tool: 'claude' as const, access: 'read-only' as const },
    ];
    expect(withToolChange(tools, 'claude', { access: 'workspace-write' })[1]).toEqual({
      tool: 'claude',
      access: 'workspace-write',
    });
    expect(withToolModel(tools, 'codex', '')[0]).toEqual({ tool: 'codex' });
    expect(defaultModelOptions(tools[0]!).map((option) => option.label)).toEqual([
      'Use the tool’s default model',
      'gpt-5 (saved)',
    ]);
  });

  it('offers the catalog’s models of the tool, marking a saved one only when the catalog lacks it', () => {
    const catalog = [
      { id: 'gpt-5', name: 'GPT-5', tool: 'codex' as const, source: 'bundled catalog' },
      { id: 'opus', name: 'Opus', tool: 'claude' as const, source: 'bundled catalog' },
    ];
    expect(defaultModelOptions({ tool: 'codex', model: 'gpt-5' }, catalog).map((option) => option.label)).toEqual([
      'Use the tool’s default model',
      'GPT-5',
    ]);
    expect(defaultModelOptions({ tool: 'claude', model: 'gone' }, catalog).map((option) => option.id)).toEqual([
      '',
      'gone',
      'opus',
    ]);
  });
});
