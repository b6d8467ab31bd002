// Keys and names of the tool exchanges drawn in a Brivet's reply.
import type { ToolExchange } from './toolTranscript';

export const TOOL_LABELS: Record<string, string> = { codex: 'Codex', claude: 'Claude Code' };
export const EXCHANGE_STATUS_LABELS: Record<ToolExchange['status'], string> = {
  running: 'Running',
  complete: 'Complete',
  failed: 'Failed',
  stopped: 'Stopped',
};

export function toolLabel(tool: string): string {
  return TOOL_LABELS[tool] ?? tool;
}

/** 32-bit FNV-1a over the UTF-16 code units, in base 36. */
export function fnv1a(text: string): string {
  let hash = 0x811c9dc5;
  for (let index = 0; index < text.length; index += 1) {
    hash ^= text.charCodeAt(index);
    hash = Math.imul(hash, 0x01000193) >>> 0;
  }
  return hash.toString(36);
}

/** A stable key per exchange; repeats of the same request are counted. */
export function exchangeKeys(messageId: string, exchanges: readonly ToolExchange[]): string[] {
  const seen = new Map<string, number>();
  return exchanges.map((exchange) => {
    const base = `${messageId}:${exchange.tool}:${fnv1a(JSON.stringify([exchange.tool, exchange.model, exchange.prompt]))}`;
    const count = (seen.get(base) ?? 0) + 1;
    seen.set(base, count);
    return `${base}:${count}`;
  });
}
