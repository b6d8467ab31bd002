import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeHost, type FakeHost } from '../../../native/testing/fakeHost';

const ORIGINS = {
  openrouter: 'http://127.0.0.1:4010',
  featherless: 'http://127.0.0.1:4030',
  huggingFace: 'http://127.0.0.1:4020',
};

let host: FakeHost | undefined;
let fetchMock: ReturnType<typeof vi.fn>;

function json(body: unknown, status = 200): Response {
  return new Response(JSON.stringify(body), { status, headers: { 'Content-Type': 'application/json' } });
}

const text = { input_modalities: ['text', 'image'], output_modalities: ['text'] };
const hostedEntries = [
  { id: 'openai/gpt-6-astra', name: ' GPT-6 Astra ', architecture: text },
  { id: '~anthropic/claude-latest', name: 'Claude Latest', architecture: text },
  { id: 'meta-llama/llama-5:free', name: 'Llama 5', architecture: text },
  { id: 'openai/gpt-6-astra', name: 'Duplicate', architecture: text },
  { id: 'unqualified', name: 'No vendor', architecture: text },
  { id: 'acme/blank-name', name: '  ', architecture: text },
  { id: 'acme/painter', name: 'Painter', architecture: { input_modalities: ['text'], output_modalities: ['image'] } },
  { id: 'acme/listener', name: 'Listener', architecture: { input_modalities: ['audio'], output_modalities: ['text'] } },
];

beforeEach(() => {
  vi.resetModules();
  localStorage.clear();
  fetchMock = vi.fn();
  vi.stubGlobal('fetch', fetchMock);
  host = installFakeHost({ model_catalog_origins: () => ORIGINS });
});

afterEach(() => {
  host?.remove();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  localStorage.clear();
});

const catalog = () => import('./soulCatalog');

describe('the hosted catalog', () => {
  it('keeps text models under provider-qualified ids from the configured origin and stores them', async () => {
    fetchMock.mockResolvedValue(json({ data: hostedEntries }));
    const { fetchHostedSouls, getSoulCatalogSnapshot } = await catalog();
    const souls = await fetchHostedSouls();
    expect(fetchMock).toHaveBeenCalledWith('http://127.0.0.1:4010/api/v1/models', expect.anything());
    expect(souls.map((soul) => [soul.id, soul.name, soul.provider])).toEqual([
      ['openai/gpt-6-astra', 'GPT-6 Astra', 'OpenAI'],
      ['~anthropic/claude-latest', 'Claude Latest', '~anthropic'],
      ['meta-llama/llama-5:free', 'Llama 5', 'Meta'],
    ]);
    expect(getSoulCatalogSnapshot()).toMatchObject({ hosted: souls, loaded: true, loading: false, error: null });
    expect(JSON.parse(localStorage.getItem('brivet-hosted-soul-catalog-v2')!)).toEqual([
      { id: 'openai/gpt-6-astra', name: 'GPT-6 Astra' },
      { id: '~anthropic/claude-latest', name: 'Claude Latest' },
      { id: 'meta-llama/llama-5:free', name: 'Llama 5' },
    ]);

    vi.resetModules();
    expect((await catalog()).getSoulCatalogSnapshot().hosted).toEqual(souls);
  });

  it('runs one refresh at a time: calls while it runs share it', async () => {
    let answer: (response: Response) => void = () => {};
    fetchMock.mockReturnValue(new Promise<Response>((resolve) => (answer = resolve)));
    const { fetchHostedSouls, getSoulCatalogSnapshot } = await catalog();
    const first = fetchHostedSouls();
    const second = fetchHostedSouls();
    expect(second).toBe(first);
    await vi.waitFor(() => expect(fetchMock).toHaveBeenCalledTimes(1));
    expect(getSoulCatalogSnapshot().loading).toBe(true);
    answer(json({ data: hostedEntries }));
    await first;

    fetchMock.mockResolvedValue(json({ data: hostedEntries }));
    await fetchHostedSouls();
    expect(fetchMock).toHaveBeenCalledTimes(2);
  });

  it.each<[string, () => Promise<Response>, string]>([
    ['an error status', async () => json({}, 503), 'Could not refresh the model catalog. Try again.'],
    [
      'no answer',
      () => Promise.reject(new TypeError('Load failed')),
      'Could not refresh the model catalog. Try again.',
    ],
    ['a redirect', async () => new Response(null, { status: 302 }), 'Could not refresh the model catalog. Try again.'],
    [
      'a body that is not JSON',
      async () => new Response('<html>'),
      'The model catalog response is invalid. Try again.',
    ],
    [
      'a body without a data list',
      async () => json({ models: [] }),
      'The model catalog response is invalid. Try again.',
    ],
    [
      'no text models',
      async () => json({ data: hostedEntries.slice(4) }),
      'The model catalog contained no supported text models. Your previous catalog has been preserved.',
    ],
  ])('keeps the previous catalog after %s', async (_case, answer, sentence) => {
    localStorage.setItem('brivet-hosted-soul-catalog-v2', JSON.stringify([{ id: 'old/model', name: 'Old' }]));
    fetchMock.mockImplementation(answer);
    const { fetchHostedSouls, getSoulCatalogSnapshot } = await catalog();
    await expect(fetchHostedSouls()).rejects.toThrow(sentence);
    expect(getSoulCatalogSnapshot()).toMatchObject({ loading: false, loaded: false, error: sentence });
    expect(getSoulCatalogSnapshot().hosted.map((soul) => soul.id)).toEqual(['old/model']);
    expect(JSON.parse(localStorage.getItem('brivet-hosted-soul-catalog-v2')!)).toEqual([
      { id: 'old/model', name: 'Old' },
    ]);
  });

  it('uses a fetched catalog for the session when it cannot be stored', async () => {
    fetchMock.mockResolvedValue(json({ data: hostedEntries }));
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    const { fetchHostedSouls, getSoulCatalogSnapshot } = await catalog();
    await fetchHostedSouls();
    expect(getSoulCatalogSnapshot()).toMatchObject({
      loaded: true,
      error: 'Models are available for this session, but the catalog could not be saved on this device.',
    });
    expect(getSoulCatalogSnapshot().hosted).toHaveLength(3);
  });

  it('reads the older stored catalog when the current one is absent, and ignores bad entries', async () => {
    localStorage.setItem(
      'brivet-hosted-soul-catalog-v1',
      JSON.stringify([{ id: 'acme/old', name: 'Old' }, { id: 'no-vendor', name: 'X' }, 'junk']),
    );
    expect((await catalog()).getSoulCatalogSnapshot().hosted.map((soul) => soul.id)).toEqual(['acme/old']);
  });

  it('is not fetched outside the desktop app, where no origin is configured', async () => {
    host?.remove();
    host = undefined;
    const { fetchHostedSouls } = await catalog();
    await expect(fetchHostedSouls()).rejects.toThrow('Model catalogs are available in the Brivet desktop app.');
    expect(fetchMock).not.toHaveBeenCalled();
  });
});

describe('the Featherless catalog', () => {
  const entry = (id: string, extra: Record<string, unknown> = {}) => ({ id, name: id.split('/')[1], ...extra });

  it('keeps text-generation models under exact catalog ids, by name', async () => {
    const { featherlessModels } = await import('./featherlessSouls');
    const kept = featherlessModels([
      entry('zeta/Writer-7B', { name: ' Writer ' }),
      entry('acme/alpha', { architecture: { input_modalities: ['text'], output_modalities: ['text'] } }),
      entry('acme/beta', { tasks: [] }),
      entry('acme/gamma', { tasks: ['conversational'], model_class: 'llama-chat' }),
      entry('acme/alpha'),
      entry('acme/embedder', { tasks: ['feature-extraction'] }),
      entry('acme/whisper', { model_class: 'whisper-asr' }),
      entry('acme/tts_voice', { model_class: 'Voice_TTS' }),
      entry('acme/vision', { output_modalities: ['image'] }),
      entry('acme/listens', { architecture: { input_modalities: ['audio'] } }),
      entry('acme/..'),
      entry('acme/two/slashes'),
      entry(`acme/${'x'.repeat(236)}`),
      entry('acme/fasr', { model_class: 'fasrnet' }),
    ]);
    expect(kept.map((soul) => [soul.id, soul.name, soul.provider])).toEqual([
      ['featherless:acme/alpha', 'alpha', 'acme'],
      ['featherless:acme/beta', 'beta', 'acme'],
      ['featherless:acme/fasr', 'fasr', 'acme'],
      ['featherless:acme/gamma', 'gamma', 'acme'],
      ['featherless:zeta/Writer-7B', 'Writer', 'zeta'],
    ]);
    expect(kept[0]!.featherless).toEqual({ id: 'acme/alpha' });
  });

  it('is read through the native command, stored by id and name, and kept after a failed refresh', async () => {
    host!.handlers.featherless_models = () => ({
      data: [entry('acme/alpha'), entry('acme/embedder', { tasks: ['x'] })],
    });
    const { fetchFeatherlessSouls, getSoulCatalogSnapshot } = await catalog();
    await fetchFeatherlessSouls();
    expect(getSoulCatalogSnapshot().featherless).toMatchObject({ loaded: true, loading: false, error: null });
    expect(JSON.parse(localStorage.getItem('brivet-featherless-soul-catalog-v1')!)).toEqual([
      { id: 'acme/alpha', name: 'alpha' },
    ]);

    host!.handlers.featherless_models = () => {
      throw 'Featherless model catalog is unavailable. Retry shortly.';
    };
    await expect(fetchFeatherlessSouls()).rejects.toBe('Featherless model catalog is unavailable. Retry shortly.');
    expect(getSoulCatalogSnapshot().featherless.models.map((soul) => soul.id)).toEqual(['featherless:acme/alpha']);
    expect(getSoulCatalogSnapshot().featherless.error).toBe('Featherless model catalog is unavailable. Retry shortly.');

    host!.handlers.featherless_models = () => ({ data: [entry('acme/embedder', { tasks: ['feature-extraction'] })] });
    await expect(fetchFeatherlessSouls()).rejects.toThrow(
      'The Featherless catalog contained no supported text models. Your previous catalog has been preserved.',
    );
    expect(getSoulCatalogSnapshot().featherless.models).toHaveLength(1);
  });

  it('builds enable requests only for exact catalog ids', async () => {
    const { featherlessEnableRequest, featherlessSoul } = await import('./featherlessSouls');
    expect(featherlessEnableRequest(featherlessSoul('featherless:acme/Model-1.5')!)).toEqual({
      model: 'featherless:acme/Model-1.5',
      featherlessId: 'acme/Model-1.5',
    });
    const refused = 'This model needs an exact Featherless catalog ID. Refresh Featherless models and choose it again.';
    for (const entry of [
      { id: 'acme/model' },
      { id: 'featherless:acme/../x' },
      { id: 'featherless:acme/a', featherless: { id: 'acme/b' } },
    ]) {
      expect(() => featherlessEnableRequest(entry)).toThrow(refused);
    }
    expect(featherlessSoul('featherless:acme/x/y')).toBeUndefined();
  });
});

describe('local souls', () => {
  it.each([
    ['http://localhost:11434/v1/', 'http://localhost:11434/v1'],
    ['https://127.0.0.1:8000', 'https://127.0.0.1:8000'],
    ['http://[::1]:8000/v1', 'http://[::1]:8000/v1'],
  ])('normalises the local address %s', async (address, normalised) => {
    const { localEndpoint } = await import('./localSouls');
    expect(localEndpoint(address)).toBe(normalised);
  });

  it.each([
    ['http://example.com:11434/v1', 'Use a local server URL, such as http://localhost:11434/v1.'],
    ['http://user:pw@localhost:1/v1', 'Use a local server URL, such as http://localhost:11434/v1.'],
    ['http://localhost:1/v1?x=1', 'Use a local server URL, such as http://localhost:11434/v1.'],
    ['ftp://localhost/v1', 'Use a local server URL, such as http://localhost:11434/v1.'],
    ['http://localhost:1/v1\n', 'Use a local server URL without control characters.'],
  ])('refuses %s', async (address, sentence) => {
    const { localEndpoint } = await import('./localSouls');
    expect(() => localEndpoint(address)).toThrow(sentence);
  });

  it('saves a server once per runtime, model and address, moving it to the end', async () => {
    const { saveLocalSoul, getSoulCatalogSnapshot } = await catalog();
    const first = saveLocalSoul('ollama', ' llama3.2:3b ', 'http://localhost:11434/v1/');
    const other = saveLocalSoul('transformers', 'Qwen/Qwen3-0.6B', 'http://localhost:8000/v1');
    const again = saveLocalSoul('ollama', 'llama3.2:3b', 'http://localhost:11434/v1');
    expect(again).toEqual(first);
    expect(first).toMatchObject({ kind: 'ollama', model: 'llama3.2:3b', endpoint: 'http://localhost:11434/v1' });
    expect(first.id).toMatch(/^local:[0-9a-f-]{36}$/);
    expect(getSoulCatalogSnapshot().locals.map((soul) => soul.id)).toEqual([other.id, first.id]);

    vi.resetModules();
    const { localSoul, localSouls } = await import('./localSouls');
    expect(localSouls()).toEqual([other, first]);
    expect(localSoul(first.id)).toEqual(first);
  });

  it.each([
    ['llama', 'm', 'http://localhost:1', 'Choose Ollama or Transformers.'],
    ['ollama', '   ', 'http://localhost:1', 'Enter a model ID without control characters (up to 200 characters).'],
    [
      'ollama',
      'x'.repeat(201),
      'http://localhost:1',
      'Enter a model ID without control characters (up to 200 characters).',
    ],
    ['ollama', 'a\tb', 'http://localhost:1', 'Enter a model ID without control characters (up to 200 characters).'],
    ['ollama', 'm', 'http://10.0.0.2:11434', 'Use a local server URL, such as http://localhost:11434/v1.'],
  ])('refuses kind %s, model %j at %s', async (kind, model, endpoint, sentence) => {
    const { saveLocalSoul } = await catalog();
    expect(() => saveLocalSoul(kind, model, endpoint)).toThrow(sentence);
    expect(localStorage.getItem('brivet-custom-souls-v1')).toBeNull();
  });

  it('reports a server that cannot be stored and keeps the saved ones', async () => {
    const { saveLocalSoul, getSoulCatalogSnapshot } = await catalog();
    saveLocalSoul('ollama', 'kept', 'http://localhost:11434/v1');
    const stored = localStorage.getItem('brivet-custom-souls-v1');
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    const sentence = 'Could not save the local model. Existing model settings have been preserved.';
    expect(() => saveLocalSoul('ollama', 'lost', 'http://localhost:11434/v1')).toThrow(sentence);
    expect(getSoulCatalogSnapshot()).toMatchObject({ error: sentence });
    expect(getSoulCatalogSnapshot().locals.map((soul) => soul.model)).toEqual(['kept']);
    expect(localStorage.getItem('brivet-custom-souls-v1')).toBe(stored);
  });
});

describe('the media catalog', () => {
  const lists: Record<string, unknown[]> = {
    '/api/v1/models': [
      {
        id: 'a/vision',
        name: 'Sees',
        architecture: { input_modalities: ['text', 'image'], output_modalities: ['text'] },
      },
      { id: 'a/hears', name: 'Hears', architecture: { input_modalities: ['audio'], output_modalities: ['text'] } },
      { id: 'a/plain', name: 'Plain', architecture: { input_modalities: ['text'], output_modalities: ['text'] } },
      { id: 'a/nameless' },
    ],
    '/api/v1/images/models': [{ id: 'a/painter', name: 'Painter' }],
    '/api/v1/videos/models': [{ id: 'a/filmer', name: 'Filmer' }],
    '/api/v1/models?output_modalities=speech': [
      { id: 'a/speaker', name: 'Speaker', supported_voices: ['alloy', 7, 'echo'] },
    ],
  };

  function serveLists() {
    fetchMock.mockImplementation(async (url: string) => json({ data: lists[url.slice(ORIGINS.openrouter.length)] }));
  }

  it('sorts four public lists into the five kinds and keeps them for the page', async () => {
    serveLists();
    const { fetchMediaModels } = await import('./mediaCatalog');
    const media = await fetchMediaModels();
    const ids = (models: { id: string }[]) => models.map((model) => model.id);
    expect(Object.fromEntries(Object.entries(media).map(([kind, models]) => [kind, ids(models)]))).toEqual({
      vision: ['a/vision'],
      images: ['a/painter'],
      videos: ['a/filmer'],
      audio: ['a/hears'],
      speech: ['a/speaker'],
    });
    expect(media.speech[0]!.voices).toEqual(['alloy', 'echo']);
    expect(await fetchMediaModels()).toBe(media);
    expect(fetchMock).toHaveBeenCalledTimes(4);
    await fetchMediaModels(true);
    expect(fetchMock).toHaveBeenCalledTimes(8);
  });

  it('forgets the catalog after a failure', async () => {
    fetchMock.mockImplementation(async (url: string) =>
      url.endsWith('/videos/models') ? json({}, 500) : json({ data: [] }),
    );
    const { fetchMediaModels } = await import('./mediaCatalog');
    await expect(fetchMediaModels()).rejects.toThrow('Could not refresh media models. Try again.');
    fetchMock.mockImplementation(async () => json({ items: [] }));
    await expect(fetchMediaModels()).rejects.toThrow('Invalid media catalog.');
    serveLists();
    expect((await fetchMediaModels()).images).toHaveLength(1);
  });
});
