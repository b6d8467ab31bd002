import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeHost, type FakeHost } from '../../../native/testing/fakeHost';
import { huggingFaceModels, nextCursor, searchHuggingFace, type HuggingFacePage } from './huggingFace';
import { HuggingFaceSearch, huggingFaceStatus } from './huggingFaceSearch';

const ORIGIN = 'http://127.0.0.1:4020';
const SEARCH =
  '/api/models?search=qwen&filter=transformers&pipeline_tag=text-generation&sort=downloads&direction=-1&limit=50';

const model = (id: string, extra: Record<string, unknown> = {}) => ({
  id,
  pipeline_tag: 'text-generation',
  library_name: 'transformers',
  ...extra,
});

describe('one page of the search', () => {
  let host: FakeHost;
  let fetchMock: ReturnType<typeof vi.fn>;

  beforeEach(() => {
    vi.resetModules();
    host = installFakeHost({
      model_catalog_origins: () => ({
        openrouter: 'http://127.0.0.1:4010',
        featherless: 'http://127.0.0.1:4030',
        huggingFace: ORIGIN,
      }),
    });
    fetchMock = vi.fn();
    vi.stubGlobal('fetch', fetchMock);
  });

  afterEach(() => {
    host.remove();
    vi.unstubAllGlobals();
  });

  it('asks the configured service for Transformers models of the task and reads the next cursor', async () => {
    fetchMock.mockImplementation(
      async () =>
        new Response(JSON.stringify([model('Qwen/Qwen3-0.6B', { author: 'Qwen', gated: 'auto' })]), {
          headers: { Link: `<${ORIGIN}${SEARCH}&cursor=abc%3D%3D>; rel="next"` },
        }),
    );
    const page = await searchHuggingFace('  qwen ', 'text-generation', new AbortController().signal);
    expect(fetchMock.mock.calls[0]![0]).toBe(`${ORIGIN}${SEARCH}`);
    expect(page).toEqual({
      models: [{ id: 'Qwen/Qwen3-0.6B', name: 'Qwen3-0.6B', author: 'Qwen', gated: true }],
      next: 'abc==',
    });
    await searchHuggingFace('qwen', 'text-generation', new AbortController().signal, page.next);
    expect(fetchMock.mock.calls[1]![0]).toBe(`${ORIGIN}${SEARCH}&cursor=abc%3D%3D`);
  });

  it.each<[string, () => Promise<Response> | Response, string]>([
    ['a busy service', () => new Response('[]', { status: 429 }), 'Hugging Face is busy. Wait a moment and retry.'],
    [
      'a server error',
      () => new Response('[]', { status: 500 }),
      'Could not search Hugging Face. Check your connection and retry.',
    ],
    [
      'no answer',
      () => Promise.reject(new TypeError('offline')),
      'Could not search Hugging Face. Check your connection and retry.',
    ],
    [
      'a body that is not a list',
      () => new Response('{"models":[]}'),
      'Hugging Face returned an invalid model list. Retry the search.',
    ],
    [
      'a body that is not JSON',
      () => new Response('<html>'),
      'Hugging Face returned an invalid model list. Retry the search.',
    ],
  ])('explains %s', async (_case, answer, sentence) => {
    fetchMock.mockImplementation(answer);
    await expect(searchHuggingFace('q', 'text-generation', new AbortController().signal)).rejects.toThrow(sentence);
  });

  it('refuses a task it does not search for', async () => {
    await expect(searchHuggingFace('q', 'text-to-speech', new AbortController().signal)).rejects.toThrow(
      'Choose a supported text task.',
    );
    expect(fetchMock).not.toHaveBeenCalled();
  });
});

describe('reading answers', () => {
  it('keeps valid, new Transformers models of the task', () => {
    const models = huggingFaceModels(
      [
        model('a/one'),
        model('a/one'),
        model('b/two', { library_name: 'gguf', tags: ['transformers'], gated: 'manual' }),
        model('c/three', { pipeline_tag: 'text-to-image' }),
        model('d/four', { library_name: 'gguf' }),
        model('bad id/five'),
        model('e/six/seven'),
        'junk',
      ],
      'text-generation',
    );
    expect(models.map((entry) => [entry.id, entry.author, entry.gated])).toEqual([
      ['a/one', 'a', false],
      ['b/two', 'b', true],
    ]);
  });

  const link = (url: string) => `<${url}>; rel="next"`;
  it.each([
    ['another origin', link(`https://evil.example${SEARCH}&cursor=x`)],
    ['another path', link(`${ORIGIN}/api/datasets?${SEARCH.split('?')[1]}&cursor=x`)],
    ['a changed search', link(`${ORIGIN}${SEARCH.replace('limit=50', 'limit=5000')}&cursor=x`)],
    ['a repeated parameter', link(`${ORIGIN}${SEARCH}&filter=gguf&cursor=x`)],
    ['credentials', link(`http://user:pw@127.0.0.1:4020${SEARCH}&cursor=x`)],
    ['no cursor', link(`${ORIGIN}${SEARCH}`)],
  ])('refuses a next page with %s', (_case, header) => {
    expect(() => nextCursor(header, ORIGIN, 'qwen', 'text-generation')).toThrow(
      'Hugging Face returned invalid pagination. Retry the search.',
    );
  });

  it('has no next page without a next link', () => {
    expect(nextCursor(null, ORIGIN, 'qwen', 'text-generation')).toBeUndefined();
    expect(nextCursor(`<${ORIGIN}${SEARCH}&cursor=x>; rel="prev"`, ORIGIN, 'qwen', 'text-generation')).toBeUndefined();
  });
});

describe('the search as the user types', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const page = (ids: string[], next?: string): HuggingFacePage => ({
    models: ids.map((id) => ({ id, name: id.split('/')[1]!, author: id.split('/')[0]!, gated: false })),
    next,
  });

  function searchWith(answers: (query: string, cursor?: string) => Promise<HuggingFacePage>) {
    const calls: { query: string; task: string; cursor?: string; signal: AbortSignal }[] = [];
    const search = new HuggingFaceSearch('', 'text-generation', (query, task, signal, cursor) => {
      calls.push({ query, task, cursor, signal });
      return answers(query, cursor);
    });
    return { search, calls, state: () => search.store.getState() };
  }

  it('searches once when the query changes three times within the pause', async () => {
    const { search, calls, state } = searchWith(async (query) => page([`a/${query}`]));
    search.setQuery('q');
    await vi.advanceTimersByTimeAsync(100);
    search.setQuery('qw');
    await vi.advanceTimersByTimeAsync(100);
    search.setQuery('qwen');
    expect(huggingFaceStatus(state())).toBe('Searching Hugging Face…');
    await vi.advanceTimersByTimeAsync(299);
    expect(calls).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls.map((call) => call.query)).toEqual(['qwen']);
    expect(huggingFaceStatus(state())).toBe('1 models shown');
  });

  it('drops the answer of a search the user moved on from', async () => {
    let answerFirst: (page: HuggingFacePage) => void = () => {};
    const { search, calls, state } = searchWith((query) =>
      query === 'old' ? new Promise((resolve) => (answerFirst = resolve)) : Promise.resolve(page(['a/new'])),
    );
    search.setQuery('old');
    await vi.advanceTimersByTimeAsync(300);
    search.setTask('image-text-to-text');
    search.setQuery('new');
    expect(calls[0]!.signal.aborted).toBe(true);
    await vi.advanceTimersByTimeAsync(300);
    answerFirst(page(['a/stale']));
    await vi.advanceTimersByTimeAsync(0);
    expect(state().models.map((entry) => entry.id)).toEqual(['a/new']);
    expect(calls[1]).toMatchObject({ query: 'new', task: 'image-text-to-text' });
  });

  it('appends pages merged by id, and offers a retry when a page fails', async () => {
    let failMore = true;
    const { search, calls, state } = searchWith(async (_query, cursor) => {
      if (cursor === undefined) return page(['a/one', 'a/two'], 'c1');
      if (cursor === 'c1' && failMore) throw new Error('Hugging Face is busy. Wait a moment and retry.');
      return cursor === 'c1' ? page(['a/two', 'a/three'], 'c2') : page(['a/four']);
    });
    await vi.advanceTimersByTimeAsync(300);
    expect(huggingFaceStatus(state())).toBe('2 models shown · More available');

    await search.loadMore();
    expect(state()).toMatchObject({ moreError: 'Hugging Face is busy. Wait a moment and retry.', next: 'c1' });
    failMore = false;
    await search.loadMore();
    await search.loadMore();
    expect(state().models.map((entry) => entry.id)).toEqual(['a/one', 'a/two', 'a/three', 'a/four']);
    expect(huggingFaceStatus(state())).toBe('4 models shown');
    await search.loadMore();
    expect(calls.map((call) => call.cursor)).toEqual([undefined, 'c1', 'c1', 'c2']);
  });

  it('ignores a page that arrives after the dialog closed', async () => {
    let answerMore: (page: HuggingFacePage) => void = () => {};
    const { search, calls, state } = searchWith((_query, cursor) =>
      cursor ? new Promise((resolve) => (answerMore = resolve)) : Promise.resolve(page(['a/one'], 'c1')),
    );
    await vi.advanceTimersByTimeAsync(300);
    const more = search.loadMore();
    search.close();
    expect(calls[1]!.signal.aborted).toBe(true);
    answerMore(page(['a/late']));
    await more;
    expect(state().models.map((entry) => entry.id)).toEqual(['a/one']);
    search.setQuery('again');
    await vi.advanceTimersByTimeAsync(1_000);
    expect(calls).toHaveLength(2);
  });

  it('shows a failed search and repeats it on retry', async () => {
    let fail = true;
    const { search, state } = searchWith(async () => {
      if (fail) throw new Error('Could not search Hugging Face. Check your connection and retry.');
      return page([]);
    });
    await vi.advanceTimersByTimeAsync(300);
    expect(huggingFaceStatus(state())).toBe('Could not search Hugging Face. Check your connection and retry.');
    fail = false;
    search.retry();
    await vi.advanceTimersByTimeAsync(300);
    expect(huggingFaceStatus(state())).toBe('No Transformers models match this search and task.');
  });
});
