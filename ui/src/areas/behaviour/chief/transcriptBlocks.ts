// How a slice of an agent's events is laid out in the transcript: the tool
// calls gathered into one group where the first of them stands, replies as
// Markdown, and every run of other events of one kind as one block marked
// with that kind. Long runs are cut into fixed chunks so that a streamed line
// redraws only the newest chunk. A run streams thousands of lines, so the
// layout grows with the appended events instead of being made again.
import type { StreamEventKind } from '../coding/agentStream';
import type { PanelEvent } from './panelThreads';

export const CHUNK_LINES = 100;

/**
 * Lines in fixed chunks of at most CHUNK_LINES: every chunk but the last is
 * full and never changes; the last one grows in place, so `size` tells a
 * drawn block that it changed.
 */
export interface Chunks {
  chunks: string[][];
  size: number;
}

export type TranscriptBlock =
  | { kind: 'tools'; key: string; lines: Chunks; count: number }
  | { kind: 'markdown'; key: string; text: string }
  | { kind: 'plain'; key: string; eventKind: Exclude<StreamEventKind, 'tool' | 'text' | 'result'>; lines: Chunks };

const EXIT_NOTICE = 'Command exited with ';

function appendLine(lines: Chunks, line: string): void {
  const last = lines.chunks[lines.chunks.length - 1];
  if (last && last.length < CHUNK_LINES) last.push(line);
  else lines.chunks.push([line]);
  lines.size += 1;
}

/** "Called n tools": exit notices count only when nothing else was called. */
export function toolCount(tools: readonly PanelEvent[]): number {
  const named = tools.filter((event) => !event.text.startsWith(EXIT_NOTICE)).length;
  return named === 0 ? tools.length : named;
}

/**
 * The blocks of one slice's events, kept between calls: when the events
 * given extend those of the last call, only the new ones are laid out;
 * otherwise the blocks are made again. Keys stay put as events are appended.
 */
export class TranscriptLayout {
  private seen: readonly PanelEvent[] = [];
  private blocks: TranscriptBlock[] = [];
  private tools?: Extract<TranscriptBlock, { kind: 'tools' }>;
  private toolTotal = 0;
  private namedTools = 0;
  private plain?: Extract<TranscriptBlock, { kind: 'plain' }>;

  blocksOf(events: readonly PanelEvent[]): readonly TranscriptBlock[] {
    const count = this.seen.length;
    const extends_ =
      events.length >= count &&
      (count === 0 || (events[0] === this.seen[0] && events[count - 1] === this.seen[count - 1]));
    if (!extends_) this.reset();
    if (events.length === this.seen.length && extends_) return this.blocks;
    for (let index = this.seen.length; index < events.length; index += 1) this.add(events[index]!, index);
    this.seen = events;
    if (this.tools) this.tools.count = this.namedTools === 0 ? this.toolTotal : this.namedTools;
    // A new list each time the events grow: the blocks that did not change are the same objects.
    this.blocks = [...this.blocks];
    return this.blocks;
  }

  private reset(): void {
    this.seen = [];
    this.blocks = [];
    this.tools = undefined;
    this.toolTotal = 0;
    this.namedTools = 0;
    this.plain = undefined;
  }

  private add(event: PanelEvent, index: number): void {
    if (event.kind === 'tool') {
      if (!this.tools) {
        this.tools = { kind: 'tools', key: `tools-${index}`, lines: { chunks: [], size: 0 }, count: 0 };
        this.blocks.push(this.tools);
      }
      appendLine(this.tools.lines, event.text);
      this.toolTotal += 1;
      if (!event.text.startsWith(EXIT_NOTICE)) this.namedTools += 1;
      this.plain = undefined;
      return;
    }
    if (event.kind === 'text' || event.kind === 'result') {
      this.blocks.push({ kind: 'markdown', key: `md-${index}`, text: event.text });
      this.plain = undefined;
      return;
    }
    if (this.plain?.eventKind !== event.kind) {
      this.plain = {
        kind: 'plain',
        key: `${event.kind}-${index}`,
        eventKind: event.kind,
        lines: { chunks: [], size: 0 },
      };
      this.blocks.push(this.plain);
    }
    appendLine(this.plain.lines, event.text);
  }
}

/** The blocks of a slice's events, in order, laid out afresh. */
export function transcriptBlocks(events: readonly PanelEvent[]): readonly TranscriptBlock[] {
  return new TranscriptLayout().blocksOf(events);
}
