import { describe, expect, it } from 'vitest';
import type { PanelEvent } from './panelThreads';
import { CHUNK_LINES, TranscriptLayout, transcriptBlocks, type TranscriptBlock } from './transcriptBlocks';

const e = (kind: PanelEvent['kind'], text: string): PanelEvent => ({ kind, text });

// A block as plain data: its lines joined back, whatever the chunks.
const shape = (block: TranscriptBlock) =>
  block.kind === 'markdown' ? block : { ...block, lines: block.lines.chunks.flat(), size: block.lines.size };

const MIXED = [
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
];

describe('transcriptBlocks', () => {
  it('gathers tools where the first stands, renders replies as markdown and runs of one kind as one block', () => {
    const blocks = transcriptBlocks(MIXED);
    expect(blocks.map((block) => [block.kind, block.key])).toEqual([
      ['plain', 'raw-0'],
      ['tools', 'tools-2'],
      ['plain', 'reasoning-3'],
      ['markdown', 'md-5'],
      ['plain', 'raw-6'],
      ['plain', 'error-7'],
    ]);
    expect(shape(blocks[0]!)).toMatchObject({ eventKind: 'raw', lines: ['working', 'still working'] });
    expect(shape(blocks[1]!)).toMatchObject({ count: 2, lines: ['Run: ls', expect.anything(), 'Run: git status'] });
    expect(shape(blocks[5]!)).toMatchObject({ eventKind: 'error', lines: ['boom', 'again'] });
  });

  it.each([
    [['Command exited with 1: a', 'Command exited with 2: b'], 2],
    [['Run: a', 'Command exited with 2: a', 'Run: b'], 2],
  ])('counts the tools of %j as %i', (texts, count) => {
    const [block] = transcriptBlocks(texts.map((text) => e('tool', text)));
    expect(block).toMatchObject({ kind: 'tools', count });
  });

  it('lays out appended events onto the blocks it has, the same as laying them out afresh', () => {
    const layout = new TranscriptLayout();
    let events: PanelEvent[] = [];
    let before: readonly TranscriptBlock[] = [];
    for (const event of MIXED) {
      events = [...events, event];
      const after = layout.blocksOf(events);
      expect(after.map(shape)).toEqual(transcriptBlocks(events).map(shape));
      // Blocks laid out before are the same objects, not copies made again.
      for (const block of before) expect(after).toContain(block);
      before = after;
    }
    // Other events than an extension are laid out afresh.
    expect(layout.blocksOf([e('text', 'new')]).map(shape)).toEqual([{ kind: 'markdown', key: 'md-0', text: 'new' }]);
  });

  it('cuts a long run into full chunks and a last partial one that grows in place', () => {
    const layout = new TranscriptLayout();
    const events = Array.from({ length: CHUNK_LINES * 2 + 3 }, (_, index) => e('raw', String(index)));
    const [block] = layout.blocksOf(events);
    if (block?.kind !== 'plain') throw new Error('a plain block');
    const full = block.lines.chunks[0];
    expect(block.lines.chunks.map((chunk) => chunk.length)).toEqual([CHUNK_LINES, CHUNK_LINES, 3]);
    layout.blocksOf([...events, e('raw', 'next')]);
    expect(block.lines.chunks.map((chunk) => chunk.length)).toEqual([CHUNK_LINES, CHUNK_LINES, 4]);
    expect(block.lines).toMatchObject({ size: CHUNK_LINES * 2 + 4 });
    expect(block.lines.chunks[0]).toBe(full);
  });
});
