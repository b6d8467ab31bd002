import { describe, expect, it, vi } from 'vitest';
import { featherlessReplyError } from './featherlessErrors';
import { INVALID_STREAM, OVERSIZED_EVENT, readFeatherlessStream } from './featherlessStream';
import { CONNECTION_ENDED, NO_TEXT } from './replyEnding';

const encoder = new TextEncoder();

function response(pieces: (string | Uint8Array)[], status = 200): Response {
  const body = new ReadableStream<Uint8Array>({
    start(controller) {
      for (const piece of pieces) controller.enqueue(typeof piece === 'string' ? encoder.encode(piece) : piece);
      controller.close();
    },
  });
  return new Response(body, { status });
}

const chunk = (content: string | null, finish?: string) =>
  `data: ${JSON.stringify({ choices: [{ index: 0, delta: { content }, ...(finish ? { finish_reason: finish } : {}) }] })}\n\n`;

async function read(pieces: (string | Uint8Array)[], status = 200, signal = new AbortController().signal) {
  const texts: string[] = [];
  const onUsage = vi.fn();
  let error: unknown;
  try {
    await readFeatherlessStream(response(pieces, status), { signal, onText: (text) => texts.push(text), onUsage });
  } catch (failure) {
    error = failure;
  }
  return { texts, onUsage, error: error === undefined ? undefined : (error as Error).message };
}

describe('reading a Featherless reply', () => {
  it('hands over the whole text after each piece and reports the usage total', async () => {
    const usage = `data: ${JSON.stringify({ usage: { total_tokens: 42 } })}\n\n`;
    const { texts, onUsage, error } = await read([chunk('Hel'), chunk('lo', 'stop'), usage, 'data: [DONE]\n\n']);
    expect(error).toBeUndefined();
    expect(texts).toEqual(['Hel', 'Hello']);
    expect(onUsage).toHaveBeenCalledWith(42);
  });

  it.each([
    ['split across pieces', [chunk('Hi').slice(0, 9), chunk('Hi').slice(9), chunk(' there', 'stop')]],
    ['with CRLF line ends', [chunk('Hi').replaceAll('\n', '\r\n'), chunk(' there', 'stop').replaceAll('\n', '\r\n')]],
    // One event in two data lines; a CR ending a piece may be the first half of CRLF, not a blank line.
    [
      'with a CRLF split between pieces',
      ['data: {"choices":[{"index":0,"delta":{"content":"Hi there"},\r', '\ndata: "finish_reason":"stop"}]}\r\n\r\n'],
    ],
    ['with comments and other fields', [': keep-alive\n', 'event: x\nid: 1\n', chunk('Hi'), chunk(' there', 'stop')]],
    ['without a blank line after the last event', [chunk('Hi'), chunk(' there', 'stop').trimEnd()]],
    ['ended by data:[DONE]', [chunk('Hi'), chunk(' there', 'stop'), 'data:[DONE]\n\n', 'data: {broken\n\n']],
    ['ended by data: [DONE]', [chunk('Hi'), chunk(' there', 'stop'), 'data: [DONE]\n\n', chunk('more')]],
  ])('reads the same text %s', async (_, pieces) => {
    const { texts, error } = await read(pieces);
    expect(error).toBeUndefined();
    expect(texts.at(-1)).toBe('Hi there');
  });

  it('reads a long delivery in slices, letting the page run between them, and keeps every piece', async () => {
    // Each reading of the clock moves it on a millisecond: a slice holds a few lines, however fast the machine.
    let now = 0;
    const clock = vi.spyOn(performance, 'now').mockImplementation(() => (now += 1));
    try {
      const contents = Array.from({ length: 400 }, (_, index) => `piece ${index} `);
      // Half in one read, half in reads that are all waiting already: neither runs as one task.
      const together = contents
        .slice(0, 200)
        .map((content) => chunk(content))
        .join('');
      const apart = contents.slice(200).map((content, index) => chunk(content, index === 199 ? 'stop' : undefined));
      // The page's own work: queued whenever a text arrives, it runs only when the reader lets the page run.
      let pageRan = 0;
      let queued = false;
      const page = new MessageChannel();
      page.port1.onmessage = () => {
        pageRan += 1;
        queued = false;
      };
      const runsSeen: number[] = [];
      const texts: string[] = [];
      await readFeatherlessStream(response([together, ...apart]), {
        signal: new AbortController().signal,
        onText: (text) => {
          texts.push(text);
          runsSeen.push(pageRan);
          if (!queued) page.port2.postMessage(null);
          queued = true;
        },
      });
      page.port1.close();
      expect(texts).toHaveLength(400);
      expect(texts.at(-1)).toBe(contents.join(''));
      // The page ran during the first read's events and during the waiting reads.
      expect(runsSeen[199]! - runsSeen[0]!).toBeGreaterThan(0);
      expect(runsSeen[399]! - runsSeen[200]!).toBeGreaterThan(0);
    } finally {
      clock.mockRestore();
    }
  });

  it('waits for the rest of a character split across pieces', async () => {
    const bytes = encoder.encode(chunk('é there', 'stop'));
    const at = bytes.indexOf(0xc3) + 1;
    const { texts, error } = await read([bytes.slice(0, at), bytes.slice(at)]);
    expect(error).toBeUndefined();
    expect(texts).toEqual(['é there']);
  });

  it.each([
    ['content after the finish reason', [chunk('a', 'stop'), chunk('b')], INVALID_STREAM],
    [
      'two choices with index 0',
      [
        `data: ${JSON.stringify({
          choices: [
            { index: 0, delta: {} },
            { index: 0, delta: {} },
          ],
        })}\n\n`,
      ],
      INVALID_STREAM,
    ],
    ['invalid UTF-8', [encoder.encode('data: {"choices":[]}\n'), new Uint8Array([0xff, 0x0a, 0x0a])], INVALID_STREAM],
    ['data that is not JSON', ['data: nope\n\n'], INVALID_STREAM],
    ['a delta that is text', [`data: ${JSON.stringify({ choices: [{ index: 0, delta: 'x' }] })}\n\n`], INVALID_STREAM],
    ['a finish reason with a space', [chunk('a', 'stop now')], INVALID_STREAM],
    ['an event over 1 MiB', [`data: ${'x'.repeat(1_048_576)}\n\n`], OVERSIZED_EVENT],
    ['a line over 1 MiB without its end', [`data: ${'x'.repeat(1_048_577)}`], OVERSIZED_EVENT],
    ['an end without a finish reason', [chunk('partial')], CONNECTION_ENDED],
    [
      'a finish for length',
      [chunk('partial', 'length')],
      'The model stopped before completing its reply (length). Partial text was kept.',
    ],
    ['only blank text', [chunk('  ', 'stop')], NO_TEXT],
    [
      'an error event',
      [`data: ${JSON.stringify({ error: { code: 'Model-Cold' } })}\n\n`],
      'This Featherless model is temporarily unavailable while loading or waiting for a worker. Wait a moment and try again.',
    ],
  ])('fails on %s', async (_, pieces, sentence) => {
    expect((await read(pieces)).error).toBe(sentence);
  });

  it('keeps the text received before a failure', async () => {
    const { texts, error } = await read([chunk('kept'), 'data: nope\n\n']);
    expect(texts).toEqual(['kept']);
    expect(error).toBe(INVALID_STREAM);
  });

  it('fails a refused status and a missing body with their sentences', async () => {
    expect((await read([], 429)).error).toBe('Featherless is rate limiting requests. Wait a moment and try again.');
    const empty = new Response(null, { status: 200 });
    await expect(
      readFeatherlessStream(empty, { signal: new AbortController().signal, onText: () => {} }),
    ).rejects.toThrow('Featherless did not return a streaming response. Try again.');
  });

  it('stops with the stop error when aborted while waiting for more', async () => {
    const controller = new AbortController();
    let feed!: ReadableStreamDefaultController<Uint8Array>;
    const body = new ReadableStream<Uint8Array>({ start: (c) => void (feed = c) });
    const texts: string[] = [];
    const reading = readFeatherlessStream(new Response(body), {
      signal: controller.signal,
      onText: (text) => texts.push(text),
    });
    feed.enqueue(encoder.encode(chunk('so far')));
    await vi.waitFor(() => expect(texts).toEqual(['so far']));
    controller.abort();
    await expect(reading).rejects.toMatchObject({ name: 'AbortError', message: 'Reply stopped.' });
  });
});

describe('Featherless failure sentences', () => {
  it.each([
    [{ code: 401 }, 'Featherless rejected the saved key. Reconnect Featherless in Settings.'],
    [
      { type: 'permission_denied' },
      'Your Featherless credentials cannot access this model. Check your plan and Hugging Face model access.',
    ],
    [
      { code: 'Model-Cold' },
      'This Featherless model is temporarily unavailable while loading or waiting for a worker. Wait a moment and try again.',
    ],
    [
      { code: 'capacity_exhausted' },
      'This Featherless model is temporarily unavailable because no worker is ready. Wait a moment and try again.',
    ],
    [
      { code: 'model_not_loaded' },
      'This Featherless model is temporarily unavailable while loading. Wait a moment and try again.',
    ],
    [
      { code: 'prompt_too_long' },
      'This conversation is too large for the Featherless model. Reduce its context or start a new chat.',
    ],
    [{ code: 402 }, 'Featherless needs an active plan or more credits before it can reply.'],
    [{ message: 'Rate limit exceeded' }, 'Featherless is rate limiting requests. Wait a moment and try again.'],
    [
      { code: 400, message: 'Too many concurrent requests; limit is 2' },
      'Featherless is rate limiting concurrent requests. Wait for another request to finish and try again.',
    ],
    [
      { code: 500, message: 'No healthy workers' },
      'This Featherless model is temporarily unavailable while loading or waiting for a worker. Wait a moment and try again.',
    ],
    [{ message: 'The API key is invalid' }, 'Featherless rejected the saved key. Reconnect Featherless in Settings.'],
    [{ code: 503 }, 'Featherless is temporarily unavailable. Try again shortly.'],
    [{ code: 504 }, 'Featherless timed out. Try again.'],
    [{ code: 'teapot' }, 'Featherless could not finish the reply (code teapot). Try again or review the model setup.'],
    [{ code: 'has space' }, 'Featherless could not finish the reply. Try again or review the model setup.'],
    ['just text', 'Featherless could not finish the reply. Try again or review the model setup.'],
  ])('%j', (value, sentence) => {
    expect(featherlessReplyError(value).message).toBe(sentence);
  });
});
