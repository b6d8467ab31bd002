import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { saveLocalSoul } from '../../data/catalog';
import { installFakeHost, type FakeHost } from '../../../native/testing/fakeHost';
import type { LocalSoul } from '../../data/catalog';
import { LOCAL_URL_CONTROLS, LOCAL_URL_REQUIRED, localEndpoint } from '../../data/catalog/localEndpoint';
import { localReply } from './localReply';
import { streamOpenRouterReply } from './streamReply';

const soul: LocalSoul = {
  id: 'local:0b5e3c9a-3f7e-4a53-9f4e-6a7d2b1c8e90',
  kind: 'ollama',
  model: 'llama3',
  endpoint: 'http://127.0.0.1:11434/v1/',
};
const messages = [{ role: 'user' as const, content: 'Hi' }];
const permit = {
  scope: { workspaceId: 'w', userId: 'u', apiOrigin: 'local' },
  brivetId: 'brivet-ana',
  requestId: 'r-1',
};

let host: FakeHost;
beforeEach(() => {
  localStorage.clear();
  host = installFakeHost({ local_model_reply: () => ({ text: ' hi ', tokens: 12 }) });
});
afterEach(() => host.remove());

describe('a local server address', () => {
  it.each([
    ['http://127.0.0.1:11434/v1/', 'http://127.0.0.1:11434/v1'],
    ['http://localhost:11434', 'http://localhost:11434'],
    ['https://[::1]:8443/v1', 'https://[::1]:8443/v1'],
    ['HTTP://LOCALHOST/v1', 'http://localhost/v1'],
  ])('accepts %s as %s', (url, normalized) => {
    expect(localEndpoint(url)).toBe(normalized);
  });

  it.each([
    'http://localhost.example.com:11434/v1',
    'http://user@localhost:11434/v1',
    'http://localhost:11434/v1?key=1',
    'http://localhost:11434/v1#top',
    'ftp://localhost/v1',
    'http://10.0.0.2:11434/v1',
  ])('refuses %s', (url) => {
    expect(() => localEndpoint(url)).toThrow(LOCAL_URL_REQUIRED);
  });

  it('refuses control characters before parsing', () => {
    expect(() => localEndpoint('http://localhost/\u0007')).toThrow(LOCAL_URL_CONTROLS);
  });
});

describe('a local reply', () => {
  it('is traced with the server’s chat address and returned as the server sent it', async () => {
    const onRequest = vi.fn();
    const onUsage = vi.fn();
    const text = await localReply(soul, messages, new AbortController().signal, {
      permit,
      maxOutputTokens: 256,
      onUsage,
      onRequest,
    });
    expect(text).toBe(' hi ');
    expect(onUsage).toHaveBeenCalledWith(12);
    expect(onRequest).toHaveBeenCalledWith({
      requestId: 'r-1',
      model: soul.id,
      provider: 'Local model',
      transport: 'http',
      endpoint: 'http://127.0.0.1:11434/v1/chat/completions',
      body: { model: 'llama3', messages, stream: false, max_tokens: 256 },
    });
    expect(host.callsOf('local_model_reply')).toEqual([
      {
        endpoint: 'http://127.0.0.1:11434/v1',
        model: 'llama3',
        messages,
        soulId: soul.id,
        maxOutputTokens: 256,
        usage: permit,
      },
    ]);
  });

  it('stops at once on an abort and drops the later answer', async () => {
    let answer!: (value: unknown) => void;
    host.handlers.local_model_reply = () => new Promise((resolve) => (answer = resolve));
    const controller = new AbortController();
    const onUsage = vi.fn();
    const reply = localReply(soul, messages, controller.signal, { permit, maxOutputTokens: 1, onUsage });
    await vi.waitFor(() => expect(answer).toBeDefined());
    controller.abort();
    await expect(reply).rejects.toMatchObject({ name: 'AbortError', message: 'Reply stopped.' });
    answer({ text: 'late', tokens: 5 });
    await Promise.resolve();
    expect(onUsage).not.toHaveBeenCalled();
  });

  it('passes the native refusal on as its sentence', async () => {
    host.handlers.local_model_reply = () => {
      throw 'Local model did not complete its reply. Check its generation limits.';
    };
    await expect(localReply(soul, messages, new AbortController().signal, { permit })).rejects.toThrow(
      'Local model did not complete its reply. Check its generation limits.',
    );
  });

  it('answers for a registered local soul inside a usage reservation', async () => {
    host.handlers.brivet_usage_reserve = () => ({ maxOutputTokens: 300, summary: {} });
    host.handlers.brivet_usage_settle = () => null;
    const registered = saveLocalSoul('ollama', 'llama3', 'http://localhost:11434/v1');
    const texts: string[] = [];
    await streamOpenRouterReply({
      model: registered.id,
      route: registered.id,
      requestId: 'reply-1',
      messages,
      signal: new AbortController().signal,
      onText: (text) => texts.push(text),
      usage: { scope: permit.scope, brivet: { id: 'brivet-ana' } },
    });
    expect(texts).toEqual([' hi ']);
    expect(host.callsOf('local_model_reply')[0]).toMatchObject({ maxOutputTokens: 300, soulId: registered.id });
    expect(host.callsOf('brivet_usage_settle')).toEqual([{ permit: { ...permit, requestId: 'reply-1' }, tokens: 12 }]);
  });
});

describe('local souls saved on this device', () => {
  it('keep one soul per server and model, and skip damaged entries on reading', async () => {
    const { localSouls } = await import('../../data/catalog');
    const first = saveLocalSoul('ollama', 'llama3', 'http://localhost:11434/v1/');
    const other = saveLocalSoul('transformers', 'qwen', 'http://127.0.0.1:8000');
    expect(saveLocalSoul('ollama', 'llama3', 'http://localhost:11434/v1')).toEqual(first);
    expect(localSouls().map((saved) => saved.id)).toEqual([other.id, first.id]);
    const stored = JSON.parse(localStorage.getItem('brivet-custom-souls-v1')!) as unknown[];
    localStorage.setItem(
      'brivet-custom-souls-v1',
      JSON.stringify([...stored, { ...first, endpoint: 'http://example.com' }, { id: 'local:nope' }, first]),
    );
    expect(localSouls().map((saved) => saved.id)).toEqual([other.id, first.id]);
    expect(() => saveLocalSoul('lmstudio', 'x', 'http://localhost')).toThrow('Choose Ollama or Transformers.');
  });
});
