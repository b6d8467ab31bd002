// The transcript of coding-tool calls written into a Brivet's reply, so the
// conversation shows what was asked, what state each call is in, and what
// came back; and reading it back.

export type ExchangeStatus = 'running' | 'complete' | 'failed' | 'stopped';

export interface ToolExchange {
  tool: string;
  model: string;
  prompt: string;
  status: ExchangeStatus;
  output: string;
}

const STATUS_LABELS: Record<ExchangeStatus, string> = {
  running: 'Running…',
  complete: 'Complete',
  failed: 'Failed',
  stopped: 'Stopped',
};
const STATUS_BY_LABEL = new Map(
  Object.entries(STATUS_LABELS).map(([status, label]) => [label, status as ExchangeStatus]),
);
export const DEFAULT_MODEL_LABEL = 'default';

const HEADER = /^\*\*(.*) \u2192 @(\S+) \[(.*)\]\*\*$/;

/** The text as a quote block: every line prefixed "> ". */
export function quoted(text: string): string {
  return text
    .split('\n')
    .map((line) => `> ${line}`)
    .join('\n');
}

/** The line that tells an exchange's state: "**@tool [model] · Complete**". */
export function statusLine(tool: string, model: string, status: ExchangeStatus): string {
  return `**@${tool} [${model}] · ${STATUS_LABELS[status]}**`;
}

/** One exchange as it is written into the reply. */
export function formatExchange(brivetName: string, exchange: ToolExchange): string {
  const { tool, model, prompt, status, output } = exchange;
  const lines = [`**${brivetName} → @${tool} [${model}]**`, '', quoted(prompt), '', statusLine(tool, model, status)];
  if (status !== 'running') lines.push('', quoted(output));
  return lines.join('\n');
}

/** A reply body: the exchanges, then the other parts, blank-line separated, empty parts left out. */
export function replyBody(parts: readonly string[]): string {
  return parts.filter((part) => part !== '').join('\n\n');
}

class LineReader {
  index = 0;
  constructor(readonly lines: readonly string[]) {}

  get current(): string | undefined {
    return this.lines[this.index];
  }

  skipBlank(): void {
    while (this.current === '') this.index += 1;
  }

  /** The lines of a quote block, unquoted; nothing when there is none here. */
  quoteBlock(): string | undefined {
    const block: string[] = [];
    for (let line = this.current; line !== undefined && (line === '>' || line.startsWith('> ')); line = this.current) {
      block.push(line === '>' ? '' : line.slice(2));
      this.index += 1;
    }
    return block.length > 0 ? block.join('\n') : undefined;
  }
}

export interface ToolConversation {
  exchanges: ToolExchange[];
  reply: string;
}

export function parseToolConversation(body: string): ToolConversation | undefined {
  const reader = new LineReader(body.split('\n'));
  if (!HEADER.test(reader.current ?? '')) return undefined;
  const exchanges: ToolExchange[] = [];
  let header = HEADER.exec(reader.current ?? '');
  while (header) {
    const [, , tool = '', model = ''] = header;
    reader.index += 1;
    reader.skipBlank();
    const prompt = reader.quoteBlock();
    if (prompt === undefined) return undefined;
    reader.skipBlank();
    const status = statusOf(reader.current, tool, model);
    if (!status) return undefined;
    reader.index += 1;
    reader.skipBlank();
    let output = '';
    if (status !== 'running') {
      const block = reader.quoteBlock();
      if (block === undefined) return undefined;
      output = block;
      reader.skipBlank();
    }
    exchanges.push({ tool, model, prompt, status, output });
    header = HEADER.exec(reader.current ?? '');
  }
  return { exchanges, reply: reader.lines.slice(reader.index).join('\n') };
}

function statusOf(line: string | undefined, tool: string, model: string): ExchangeStatus | undefined {
  const prefix = `**@${tool} [${model}] · `;
  if (line === undefined || !line.startsWith(prefix) || !line.endsWith('**')) return undefined;
  return STATUS_BY_LABEL.get(line.slice(prefix.length, -2));
}

/** A short text for previews: the reply, or the state of the last tool call. */
export function toolConversationSummary(body: string): string {
  const conversation = parseToolConversation(body);
  if (!conversation) return body;
  if (conversation.reply.trim() !== '') return conversation.reply;
  const last = conversation.exchanges.at(-1)!;
  return `@${last.tool} · ${STATUS_LABELS[last.status]}`;
}
