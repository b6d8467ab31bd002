// A loopback stand-in for the hosted chat services (OpenRouter and
// Featherless), for end-to-end tests of the real relay. It speaks their
// chat-completions endpoints over plain HTTP on 127.0.0.1, and each test
// scripts what a model route answers:
//
//   const chat = await startHostedChat();
//   const home = makeHome(chat.env);            // the app's origins and keys point here
//   chat.answer('openai/gpt-5', streamedReply('Hello there.', { pieces: 3 }));
//   chat.answer('openai/gpt-5', failWith(401)); // or any status
//   chat.answer('openai/gpt-5', stall('So far')); // headers and some text, then silence
//   await chat.waitForRequest((request) => request.model === 'openai/gpt-5');
//   chat.requests;                              // every request received, in order
//   await chat.close();
//
// A route is the body's "model" (the provider's model id the relay sends). A
// route nobody scripted gets 404, as an unknown model would.
import { createServer, type IncomingMessage, type ServerResponse } from 'node:http';
import type { AddressInfo, Socket } from 'node:net';
import { modelServiceRoutes, type ModelServiceOptions, type ServiceRequest } from './modelServices';

export type HostedProvider = 'OpenRouter' | 'Featherless';

export interface ReceivedRequest {
  provider: HostedProvider;
  model: string;
  authorization: string | undefined;
  body: Record<string, unknown>;
  /** Set when the client went away before the answer ended (a cancelled relay). */
  closedEarly: boolean;
  /** When the answer's first and last bytes were written (milliseconds since the epoch). */
  answerStartedAt?: number;
  answerEndedAt?: number;
}

export type Behaviour =
  | {
      kind: 'reply';
      text: string;
      pieces: number;
      pauseMs: number;
      finishReason: string;
      totalTokens?: number;
    }
  | { kind: 'status'; status: number; body: string }
  | { kind: 'stall'; text: string };

export interface ReplyOptions {
  /** How many events the text is cut into (default 1). */
  pieces?: number;
  /** A pause between events, in milliseconds (default none). */
  pauseMs?: number;
  finishReason?: string;
  totalTokens?: number;
}

export function streamedReply(text: string, options: ReplyOptions = {}): Behaviour {
  return {
    kind: 'reply',
    text,
    pieces: options.pieces ?? 1,
    pauseMs: options.pauseMs ?? 0,
    finishReason: options.finishReason ?? 'stop',
    ...(options.totalTokens !== undefined ? { totalTokens: options.totalTokens } : {}),
  };
}

export function failWith(
  status: number,
  body = JSON.stringify({ error: { code: status, message: 'Stand-in failure' } }),
) {
  return { kind: 'status', status, body } satisfies Behaviour;
}

/** Answers with the event-stream headers and the text, then never finishes. */
export function stall(text = ''): Behaviour {
  return { kind: 'stall', text };
}

export interface HostedChat {
  origin: string;
  /** The app's environment for this stand-in: both service origins and both keys. */
  env: Record<string, string>;
  requests: ReceivedRequest[];
  /** Requests to the other model-service endpoints (key checks, catalogs, images, speech, search). */
  serviceRequests: ServiceRequest[];
  answer(route: string, behaviour: Behaviour): void;
  /** Answers the route's requests whose body passes the test this way, before its plain answer. */
  answerWhen(route: string, test: (body: Record<string, unknown>) => boolean, behaviour: Behaviour): void;
  waitForRequest(predicate?: (request: ReceivedRequest) => boolean, timeoutMs?: number): Promise<ReceivedRequest>;
  close(): Promise<void>;
}

export const STAND_IN_OPENROUTER_KEY = 'sk-or-stand-in-key';
export const STAND_IN_FEATHERLESS_KEY = 'fl-stand-in-key';

const PATHS: Record<string, HostedProvider> = {
  '/api/v1/chat/completions': 'OpenRouter',
  '/v1/chat/completions': 'Featherless',
};

function chunk(model: string, delta: Record<string, unknown>, finishReason: string | null, usage?: number): string {
  const event = {
    id: 'gen-stand-in',
    object: 'chat.completion.chunk',
    created: 1_700_000_000,
    model,
    choices: [{ index: 0, delta, finish_reason: finishReason }],
    ...(usage !== undefined ? { usage: { prompt_tokens: 1, completion_tokens: 1, total_tokens: usage } } : {}),
  };
  return `data: ${JSON.stringify(event)}\n\n`;
}

function readBody(request: IncomingMessage): Promise<string> {
  return new Promise((resolve, reject) => {
    const parts: Buffer[] = [];
    request.on('data', (part: Buffer) => parts.push(part));
    request.on('end', () => resolve(Buffer.concat(parts).toString('utf8')));
    request.on('error', reject);
  });
}

const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

async function play(
  behaviour: Behaviour,
  model: string,
  response: ServerResponse,
  received: ReceivedRequest,
): Promise<void> {
  received.answerStartedAt = Date.now();
  if (behaviour.kind === 'status') {
    response.writeHead(behaviour.status, { 'Content-Type': 'application/json' });
    response.end(behaviour.body);
    return;
  }
  response.writeHead(200, { 'Content-Type': 'text/event-stream; charset=utf-8', 'Cache-Control': 'no-cache' });
  if (behaviour.kind === 'stall') {
    if (behaviour.text !== '') response.write(chunk(model, { role: 'assistant', content: behaviour.text }, null));
    return;
  }
  const size = Math.ceil(behaviour.text.length / behaviour.pieces) || 1;
  for (let at = 0; at < behaviour.text.length; at += size) {
    if (response.destroyed) return;
    response.write(chunk(model, { role: 'assistant', content: behaviour.text.slice(at, at + size) }, null));
    if (behaviour.pauseMs > 0) await pause(behaviour.pauseMs);
  }
  response.write(chunk(model, {}, behaviour.finishReason, behaviour.totalTokens));
  response.end('data: [DONE]\n\n');
  received.answerEndedAt = Date.now();
}

/** With `services`, the stand-in also answers key checks, catalogs, images, speech and model search. */
export async function startHostedChat(services?: ModelServiceOptions): Promise<HostedChat> {
  const answers = new Map<string, Behaviour>();
  const conditional: { route: string; test: (body: Record<string, unknown>) => boolean; behaviour: Behaviour }[] = [];
  const requests: ReceivedRequest[] = [];
  const serviceRequests: ServiceRequest[] = [];
  const serviceRoutes = services && modelServiceRoutes(services, serviceRequests);
  const waiters = new Set<() => void>();
  const sockets = new Set<Socket>();

  const server = createServer((request, response) => {
    void (async () => {
      const provider = PATHS[request.url ?? ''];
      const text = await readBody(request);
      if (serviceRoutes?.(request, text, response)) return;
      if (request.method !== 'POST' || !provider) {
        response.writeHead(404).end();
        return;
      }
      const body = JSON.parse(text) as Record<string, unknown>;
      const model = typeof body.model === 'string' ? body.model : '';
      const received: ReceivedRequest = {
        provider,
        model,
        authorization: request.headers.authorization,
        body,
        closedEarly: false,
      };
      requests.push(received);
      response.on('close', () => {
        if (!response.writableFinished) received.closedEarly = true;
      });
      for (const wake of [...waiters]) wake();
      const matching = conditional.findLast((entry) => entry.route === model && entry.test(body));
      await play(matching?.behaviour ?? answers.get(model) ?? failWith(404), model, response, received);
    })();
  });
  server.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const origin = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;

  return {
    origin,
    env: {
      BRIVET_OPENROUTER_API_ORIGIN: origin,
      BRIVET_FEATHERLESS_API_ORIGIN: origin,
      OPENROUTER_API_KEY: STAND_IN_OPENROUTER_KEY,
      FEATHERLESS_API_KEY: STAND_IN_FEATHERLESS_KEY,
    },
    requests,
    serviceRequests,
    answer: (route, behaviour) => void answers.set(route, behaviour),
    answerWhen: (route, test, behaviour) => void conditional.push({ route, test, behaviour }),
    waitForRequest(predicate = () => true, timeoutMs = 15_000) {
      return new Promise((resolve, reject) => {
        const check = () => {
          const found = requests.find(predicate);
          if (!found) return;
          waiters.delete(check);
          clearTimeout(timer);
          resolve(found);
        };
        const timer = setTimeout(() => {
          waiters.delete(check);
          reject(new Error('The hosted chat stand-in received no such request.'));
        }, timeoutMs);
        waiters.add(check);
        check();
      });
    },
    close: () =>
      new Promise((resolve) => {
        for (const socket of sockets) socket.destroy();
        server.close(() => resolve());
      }),
  };
}
