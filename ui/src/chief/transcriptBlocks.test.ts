import { describe, expect, it } from 'vitest';
import type { PanelEvent } from './panelThreads';
import { CHUNK_LINES, chunked, transcriptBlocks } from './transcriptBlocks';

const e = (kind: PanelEvent['kind'], text: string): PanelEvent => ({ kind, text });

describe('transcriptBlocks', () => {
  it('gathers tools where the first stands, renders replies as markdown and runs of one kind as one block', () => {
    const blocks = transcriptBlocks([
      e('raw', 'working'),
      e('raw', 'still working'),
      e('tool', 'Run: ls'),
      e('reasoning', 'thinking it over'),
      e('tool', 'Command exited with 1: ls'),
      e('text', '**Done**'),
      e('raw', 'after'),
      e('error', 'boom'),
      e('error', 'again'),
      e('tool', 'Run: git status'),
    ]);
    expect(blocks.map((block) => [block.kind, block.key])).toEqual([
      ['plain', 'raw-0'],
      ['tools', 'tools-2'],
      ['plain', 'reasoning-3'],
      ['markdown', 'md-5'],
      ['plain', 'raw-6'],
      ['plain', 'error-7'],
    ]);
    expect(blocks[0]).toMatchObject({ eventKind: 'raw', lines: ['working', 'still working'] });
    expect(blocks[1]).toMatchObject({ count: 2, tools: [{ text: 'Run: ls' }, expect.anything(), expect.anything()] });
    expect(blocks[5]).toMatchObject({ eventKind: 'error', lines: ['boom', 'again'] });
  });

  it.each([
    [['Command exited with 1: a', 'Command exited with 2: b'], 2],
    [['Run: a', 'Command exited with 2: a', 'Run: b'], 2],
  ])('counts the tools of %j as %i', (texts, count) => {
    const [block] = transcriptBlocks(texts.map((text) => e('tool', text)));
    expect(block).toMatchObject({ kind: 'tools', count });
  });

  it('keeps a block key as events are appended, so streamed lines extend it', () => {
    const events = [e('text', 'hi'), e('raw', 'one')];
    const before = transcriptBlocks(events);
    const after = transcriptBlocks([...events, e('raw', 'two')]);
    expect(after.map((block) => block.key)).toEqual(before.map((block) => block.key));
  });

  it('cuts lines into full chunks and a last partial one', () => {
    const lines = Array.from({ length: CHUNK_LINES * 2 + 3 }, (_, index) => index);
    expect(chunked(lines).map((chunk) => chunk.length)).toEqual([CHUNK_LINES, CHUNK_LINES, 3]);
    expect(chunked([])).toEqual([]);
  });
});
