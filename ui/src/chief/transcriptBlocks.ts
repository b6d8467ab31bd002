// How a slice of an agent's events is laid out in the transcript: the tool
// calls gathered into one group where the first of them stands, replies as
// Markdown, and every run of other events of one kind as one block marked
// with that kind. Long runs are cut into fixed chunks so that a streamed line
// redraws only the newest chunk.
import type { StreamEventKind } from '../coding/agentStream';
import type { PanelEvent } from './panelThreads';

export const CHUNK_LINES = 100;

export type TranscriptBlock =
  | { kind: 'tools'; key: string; tools: PanelEvent[]; count: number }
  | { kind: 'markdown'; key: string; text: string }
  | { kind: 'plain'; key: string; eventKind: Exclude<StreamEventKind, 'tool' | 'text' | 'result'>; lines: string[] };

/** "Called n tools": exit notices count only when nothing else was called. */
export function toolCount(tools: readonly PanelEvent[]): number {
  const named = tools.filter((event) => !event.text.startsWith('Command exited with ')).length;
  return named === 0 ? tools.length : named;
}

/** The blocks of a slice's events, in order; keys stay put as events are appended. */
export function transcriptBlocks(events: readonly PanelEvent[]): TranscriptBlock[] {
  const blocks: TranscriptBlock[] = [];
  const tools: PanelEvent[] = [];
  let toolsBlock: Extract<TranscriptBlock, { kind: 'tools' }> | undefined;
  let plain: Extract<TranscriptBlock, { kind: 'plain' }> | undefined;
  events.forEach((event, index) => {
    if (event.kind === 'tool') {
      tools.push(event);
      if (!toolsBlock) {
        toolsBlock = { kind: 'tools', key: `tools-${index}`, tools, count: 0 };
        blocks.push(toolsBlock);
      }
      plain = undefined;
      return;
    }
    if (event.kind === 'text' || event.kind === 'result') {
      blocks.push({ kind: 'markdown', key: `md-${index}`, text: event.text });
      plain = undefined;
      return;
    }
    if (plain && plain.eventKind === event.kind) {
      plain.lines.push(event.text);
      return;
    }
    plain = { kind: 'plain', key: `${event.kind}-${index}`, eventKind: event.kind, lines: [event.text] };
    blocks.push(plain);
  });
  if (toolsBlock) toolsBlock.count = toolCount(tools);
  return blocks;
}

/** Fixed runs of at most CHUNK_LINES lines; every chunk but the last is full and never changes. */
export function chunked<T>(lines: readonly T[]): T[][] {
  const chunks: T[][] = [];
  for (let start = 0; start < lines.length; start += CHUNK_LINES) chunks.push(lines.slice(start, start + CHUNK_LINES));
  return chunks;
}
