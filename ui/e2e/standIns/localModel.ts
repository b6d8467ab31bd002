// A loopback stand-in for a local model server (what Ollama or transformers
// serve offer): an OpenAI-compatible, non-streaming chat-completions endpoint
// under "/v1", for end-to-end tests of local replies.
//
//   const local = await startLocalModel();
//   local.endpoint;                          // http://127.0.0.1:<port>/v1, what a local soul saves
//   local.reply('Hello from the local model.', { totalTokens: 21 });
//   local.fail(404);                         // the next answers use this status
//   local.requests;                          // every request body received, in order
//   await local.close();
import { createServer } from 'node:http';
import type { AddressInfo } from 'node:net';

export interface LocalModel {
  endpoint: string;
  requests: Record<string, unknown>[];
  reply(text: string, options?: { finishReason?: string; totalTokens?: number }): void;
  fail(status: number): void;
  close(): Promise<void>;
}

export async function startLocalModel(): Promise<LocalModel> {
  const requests: Record<string, unknown>[] = [];
  let answer: { status: number; body: unknown } = { status: 503, body: { error: 'No reply scripted.' } };

  const server = createServer((request, response) => {
    const parts: Buffer[] = [];
    request.on('data', (part: Buffer) => parts.push(part));
    request.on('end', () => {
      if (request.method !== 'POST' || request.url !== '/v1/chat/completions') {
        response.writeHead(404).end();
        return;
      }
      requests.push(JSON.parse(Buffer.concat(parts).toString('utf8')) as Record<string, unknown>);
      response.writeHead(answer.status, { 'Content-Type': 'application/json' });
      response.end(JSON.stringify(answer.body));
    });
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const port = (server.address() as AddressInfo).port;

  return {
    endpoint: `http://127.0.0.1:${port}/v1`,
    requests,
    reply(text, options = {}) {
      answer = {
        status: 200,
        body: {
          id: 'local-stand-in',
          object: 'chat.completion',
          choices: [
            { index: 0, finish_reason: options.finishReason ?? 'stop', message: { role: 'assistant', content: text } },
          ],
          ...(options.totalTokens !== undefined ? { usage: { total_tokens: options.totalTokens } } : {}),
        },
      };
    },
    fail(status) {
      answer = { status, body: { error: 'Stand-in failure' } };
    },
    close: () => new Promise((resolve) => server.close(() => resolve())),
  };
}
