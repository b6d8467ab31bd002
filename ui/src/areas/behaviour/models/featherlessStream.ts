// Reading a Featherless reply: a server-sent event stream of chat chunks,
// decoded as strict UTF-8 and checked field by field, since nothing else
// stands between the provider's bytes and the text a Brivet posts. Memory
// stays bounded: one partial line, one event and the reply so far. A
// delivery of many events is read in slices, with the page drawing and taking
// input between them, instead of in one long task.
import { SLICE_MS, yieldToPage } from '../../../kit/pageSlices';
import { stoppedError } from '../../../kit/stopping';
import { featherlessReplyError } from './featherlessErrors';
import { checkReplyEnding, hasVisibleText, REPLY_TOO_LARGE_FEATHERLESS, type StreamReading } from './replyEnding';

export const INVALID_STREAM = 'Featherless returned an invalid streaming response. Partial text was kept.';
export const OVERSIZED_EVENT = 'Featherless returned an oversized streaming event. Partial text was kept.';
export const NO_STREAM = 'Featherless did not return a streaming response. Try again.';

const MAX_EVENT_CHARACTERS = 1_048_576;
const MAX_REPLY_CHARACTERS = 8_388_608;
const FINISH_REASON = /^[A-Za-z0-9_-]{1,80}$/;

/** A broken rule of the stream. */
class StreamViolation extends Error {
  constructor() {
    super(INVALID_STREAM);
  }
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function absent(value: unknown): boolean {
  return value === undefined || value === null;
}

class FeatherlessEvents {
  private readonly decoder = new TextDecoder('utf-8', { fatal: true });
  private pending = '';
  private data: string[] = [];
  private dataCharacters = 0;
  text = '';
  /** Some piece held more than white space. */
  visible = false;
  finishReason: string | undefined;
  tokens: number | undefined;
  /** "[DONE]" arrived: whatever follows is dropped. */
  done = false;
  /** Reads that are already waiting resolve without a turn of the page between them: the slice spans them. */
  private sliceStart = performance.now();

  constructor(private readonly reading: StreamReading) {}

  async push(bytes: Uint8Array): Promise<void> {
    await this.consume(this.decode(bytes, true), false);
  }

  async end(): Promise<void> {
    if (this.done) return;
    await this.consume(this.decode(undefined, false), true);
    if (this.done) return;
    if (this.pending !== '') this.line(this.pending);
    this.pending = '';
    if (!this.done) this.dispatch();
  }

  private decode(bytes: Uint8Array | undefined, stream: boolean): string {
    try {
      return this.decoder.decode(bytes, { stream });
    } catch {
      throw new StreamViolation();
    }
  }

  private async consume(text: string, final: boolean): Promise<void> {
    if (this.done) return;
    const buffer = this.pending + text;
    let start = 0;
    while (!this.done) {
      if (performance.now() - this.sliceStart >= SLICE_MS) {
        await yieldToPage();
        this.sliceStart = performance.now();
        if (this.reading.signal.aborted) throw stoppedError();
      }
      const newline = buffer.indexOf('\n', start);
      const carriage = buffer.indexOf('\r', start);
      const at = carriage === -1 || (newline !== -1 && newline < carriage) ? newline : carriage;
      if (at === -1) break;
      let width = 1;
      if (buffer[at] === '\r') {
        // A carriage return at the very end may be the first half of "\r\n".
        if (at === buffer.length - 1 && !final) break;
        if (buffer[at + 1] === '\n') width = 2;
      }
      this.line(buffer.slice(start, at));
      start = at + width;
    }
    this.pending = this.done ? '' : buffer.slice(start);
    if (this.pending.length > MAX_EVENT_CHARACTERS) throw new Error(OVERSIZED_EVENT);
  }

  private line(line: string): void {
    if (line === '') {
      this.dispatch();
      return;
    }
    if (line !== 'data' && !line.startsWith('data:')) return;
    let value = line.slice(5);
    if (value.startsWith(' ')) value = value.slice(1);
    this.dataCharacters += value.length + 1;
    if (this.dataCharacters > MAX_EVENT_CHARACTERS) throw new Error(OVERSIZED_EVENT);
    this.data.push(value);
  }

  private dispatch(): void {
    if (this.reading.signal.aborted) throw stoppedError();
    if (this.data.length === 0) return;
    const payload = this.data.join('\n');
    this.data = [];
    this.dataCharacters = 0;
    if (payload.trim() === '[DONE]') {
      this.done = true;
      return;
    }
    let event: unknown;
    try {
      event = JSON.parse(payload);
    } catch {
      throw new StreamViolation();
    }
    if (!isObject(event)) throw new StreamViolation();
    if (!absent(event.error)) throw featherlessReplyError(event.error);
    const { usage, choices } = event;
    if (isObject(usage)) {
      const total = usage.total_tokens;
      if (typeof total === 'number' && Number.isSafeInteger(total) && total >= 0) this.tokens = total;
      if (!('choices' in event)) return;
    }
    if (!Array.isArray(choices)) throw new StreamViolation();
    const first = choices.filter((choice) => isObject(choice) && choice.index === 0) as Record<string, unknown>[];
    if (first.length > 1) throw new StreamViolation();
    const [choice] = first;
    if (!choice) return;
    this.take(choice);
  }

  private take(choice: Record<string, unknown>): void {
    const { delta, finish_reason: finishReason } = choice;
    if (!absent(delta) && !isObject(delta)) throw new StreamViolation();
    const content = isObject(delta) ? delta.content : undefined;
    if (!absent(content) && typeof content !== 'string') throw new StreamViolation();
    if (typeof content === 'string' && content !== '') {
      if (this.finishReason !== undefined) throw new StreamViolation();
      if (this.text.length + content.length > MAX_REPLY_CHARACTERS) throw new Error(REPLY_TOO_LARGE_FEATHERLESS);
      this.text += content;
      this.visible ||= hasVisibleText(content);
      this.reading.onText(this.text);
    }
    if (!absent(finishReason)) {
      if (typeof finishReason !== 'string' || !FINISH_REASON.test(finishReason)) throw new StreamViolation();
      this.finishReason = finishReason;
    }
  }
}

export async function readFeatherlessStream(response: Response, reading: StreamReading): Promise<void> {
  const { signal } = reading;
  if (signal.aborted) {
    await response.body?.cancel().catch(() => {});
    throw stoppedError();
  }
  if (!response.ok) {
    await response.body?.cancel().catch(() => {});
    throw featherlessReplyError({ code: response.status });
  }
  if (!response.body) throw new Error(NO_STREAM);
  const reader = response.body.getReader();
  const events = new FeatherlessEvents(reading);
  let ended = false;
  const onAbort = () => void reader.cancel(stoppedError()).catch(() => {});
  signal.addEventListener('abort', onAbort, { once: true });
  try {
    while (!events.done) {
      const { done, value } = await reader.read();
      if (done) {
        ended = true;
        break;
      }
      await events.push(value);
    }
    if (signal.aborted) throw stoppedError();
    await events.end();
    checkReplyEnding(events.visible, events.finishReason, signal);
  } catch (error) {
    if (signal.aborted) throw stoppedError();
    throw error;
  } finally {
    signal.removeEventListener('abort', onAbort);
    if (!ended) await reader.cancel().catch(() => {});
    reader.releaseLock();
    if (events.tokens !== undefined) reading.onUsage?.(events.tokens);
  }
}
