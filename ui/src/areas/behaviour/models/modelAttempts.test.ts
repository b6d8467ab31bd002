import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { INVALID_FALLBACKS, soulAndFallbacks, validateFallbackModels } from './fallbackModels';
import { configuredFallbackCandidates, modelDistance, runWithModelFallbacks } from './modelAttempts';

const REJECTED_KEY = 'OpenRouter rejected the saved key. Reconnect OpenRouter in Settings.';
const UNAVAILABLE = 'This model is currently unavailable on OpenRouter. Review its model setup.';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

/** An attempt that fails per model as scripted, records what it was asked, and answers otherwise. */
function scripted(failures: Record<string, string> = {}) {
  const tried: [string, number][] = [];
  const attempt = (model: string, _signal: AbortSignal, index: number) => {
    tried.push([model, index]);
    const failure = failures[model];
    if (failure === 'hang') return new Promise<string>(() => {});
    if (failure !== undefined) return Promise.reject(new Error(failure));
    return Promise.resolve(`answer from ${model}`);
  };
  return { tried, attempt };
}

describe('the models a Brivet tries', () => {
  it('are the soul, then the fallbacks, each once', () => {
    expect(soulAndFallbacks({ soul: 'a/x', fallbackModels: ['b/y', 'a/x'] })).toEqual(['a/x', 'b/y']);
    expect(soulAndFallbacks({ soul: 'a/x', fallbackModels: ['a/x'] })).toEqual(['a/x']);
    expect(soulAndFallbacks({ soul: 'a/x' })).toEqual(['a/x']);
  });

  it.each([
    ['nine ids', Array.from({ length: 9 }, (_, index) => `m/${index}`)],
    ['a repeat', ['a/x', 'a/x']],
    ['a leading space', [' a/x']],
    ['a 257-character id', ['x'.repeat(257)]],
    ['a control character', ['a/\u0085x']],
    ['a blank id', ['  ']],
    ['not a list', 'a/x'],
  ])('refuse a fallback list with %s', (_, list) => {
    expect(() => validateFallbackModels(list)).toThrow(INVALID_FALLBACKS);
  });
});

describe('attempts with fallbacks', () => {
  const signal = new AbortController().signal;

  it('make no attempt for an empty soul, fallbacks or not', async () => {
    const { tried, attempt } = scripted();
    await expect(runWithModelFallbacks({ soul: '', fallbackModels: ['b/y', 'c/z'] }, signal, attempt)).rejects.toThrow(
      'No model is configured.',
    );
    expect(tried).toEqual([]);
  });

  it('skip every model of a provider whose key was rejected, then draw one of another provider', async () => {
    const { tried, attempt } = scripted({ 'openai/gpt-5': REJECTED_KEY });
    const failed = vi.fn();
    const configuredModels = vi.fn(async () => ['openai/gpt-4o', 'featherless:meta/llama', 'local:x']);
    const result = await runWithModelFallbacks(
      { soul: 'openai/gpt-5', fallbackModels: ['openai/o3', 'anthropic/claude'] },
      signal,
      attempt,
      { configuredModels, failed },
    );
    expect(tried).toEqual([
      ['openai/gpt-5', 0],
      ['featherless:meta/llama', 1],
    ]);
    expect(result).toEqual({ model: 'featherless:meta/llama', value: 'answer from featherless:meta/llama' });
    expect(failed).toHaveBeenCalledWith('openai/gpt-5', expect.objectContaining({ message: REJECTED_KEY }), 0);
    expect(configuredModels).toHaveBeenCalledTimes(1);
  });

  it('end at the ninth timed-out attempt with the time-out, more candidates or not', async () => {
    const models = Array.from({ length: 9 }, (_, index) => `vendor/m${index}`);
    const failures = Object.fromEntries(models.map((model) => [model, 'hang' as const]));
    const { tried, attempt } = scripted(failures);
    const failed = vi.fn();
    const run = runWithModelFallbacks(
      { soul: models[0]!, fallbackModels: models.slice(1, 9), modelTimeoutMs: 45_000 },
      signal,
      attempt,
      { configuredModels: async () => ['vendor/extra'], failed },
    );
    const settled = expect(run).rejects.toThrow('Model attempt timed out.');
    for (let index = 0; index < 9; index += 1) await vi.advanceTimersByTimeAsync(45_000);
    await settled;
    expect(tried).toEqual(models.map((model, index) => [model, index]));
    expect(failed).toHaveBeenCalledTimes(9);
  });

  it('give each try its own timer, counted from its start', async () => {
    const { tried, attempt } = scripted({ 'a/slow': 'hang' });
    const run = runWithModelFallbacks(
      { soul: 'a/slow', fallbackModels: ['b/fast'], modelTimeoutMs: 1_000 },
      signal,
      attempt,
    );
    await vi.advanceTimersByTimeAsync(999);
    expect(tried).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    await expect(run).resolves.toEqual({ model: 'b/fast', value: 'answer from b/fast' });
  });

  it('end at once on a failure no other model would fix, after telling the caller', async () => {
    const { tried, attempt } = scripted({ 'a/x': 'Unsupported chat reasoning options.' });
    const failed = vi.fn();
    await expect(
      runWithModelFallbacks({ soul: 'a/x', fallbackModels: ['b/y'] }, signal, attempt, { failed }),
    ).rejects.toThrow('Unsupported chat reasoning options.');
    expect(tried).toEqual([['a/x', 0]]);
    expect(failed).toHaveBeenCalledTimes(1);
  });

  it('end with the failure of the caller’s own bookkeeping', async () => {
    const { tried, attempt } = scripted({ 'a/x': UNAVAILABLE });
    const failed = vi.fn(async () => {
      throw new Error('Runtime event storage is busy.');
    });
    await expect(
      runWithModelFallbacks({ soul: 'a/x', fallbackModels: ['b/y'] }, signal, attempt, { failed }),
    ).rejects.toThrow('Runtime event storage is busy.');
    expect(tried).toHaveLength(1);
  });

  it('stop on the caller’s abort with the stop error and try nothing more', async () => {
    const controller = new AbortController();
    const { tried, attempt } = scripted({ 'a/x': 'hang' });
    const run = runWithModelFallbacks({ soul: 'a/x', fallbackModels: ['b/y'] }, controller.signal, attempt);
    const settled = expect(run).rejects.toMatchObject({ name: 'AbortError', message: 'Reply stopped.' });
    controller.abort();
    await settled;
    await vi.advanceTimersByTimeAsync(60_000);
    expect(tried).toEqual([['a/x', 0]]);
  });

  it('count a late own failure of a timed-out try as the time-out', async () => {
    const attempt = (_model: string, attemptSignal: AbortSignal) =>
      new Promise<string>((_, reject) =>
        attemptSignal.addEventListener('abort', () => reject(new Error('Could not reach OpenRouter.'))),
      );
    const failed = vi.fn();
    const run = runWithModelFallbacks({ soul: 'a/x', modelTimeoutMs: 10 }, signal, attempt, { failed });
    const settled = expect(run).rejects.toThrow('Model attempt timed out.');
    await vi.advanceTimersByTimeAsync(10);
    await settled;
    expect(failed.mock.calls[0]![1]).toMatchObject({ message: 'Model attempt timed out.' });
  });
});

describe('further models drawn from the configured ones', () => {
  it.each([
    [
      'order by distance alone when every provider was tried',
      ['openai/gpt-5'],
      ['anthropic/claude-x', 'openai/gpt-4o', 'openai/o3'],
      ['openai/gpt-4o', 'anthropic/claude-x', 'openai/o3'],
    ],
    [
      'put one model of a provider not tried yet first',
      ['featherless:a/b'],
      ['featherless:c/d', 'openai/gpt-4o', 'openai/o3'],
      ['openai/gpt-4o', 'featherless:c/d', 'openai/o3'],
    ],
    [
      'prefer the same family of the soul’s vendor',
      ['anthropic/claude-x'],
      ['openai/gpt-z', 'anthropic/claude-y'],
      ['anthropic/claude-y', 'openai/gpt-z'],
    ],
    [
      'offer only local models to a Brivet of local models',
      ['local:one', 'local:two'],
      ['openai/gpt-4o', 'local:three', 'featherless:a/b', 'local:one'],
      ['local:three'],
    ],
    [
      'leave out coding agents, repeats and models already tried',
      ['openai/gpt-5'],
      ['cli:codex', 'openai/gpt-5', 'openai/o3', 'openai/o3'],
      ['openai/o3'],
    ],
  ])('%s', (_, tried, configured, expected) => {
    expect(configuredFallbackCandidates(tried, configured, new Set())).toEqual(expected);
  });

  it('leave out skipped providers and give nothing after nothing', () => {
    expect(
      configuredFallbackCandidates(['openai/gpt-5'], ['openai/o3', 'featherless:a/b'], new Set(['openrouter'])),
    ).toEqual(['featherless:a/b']);
    expect(configuredFallbackCandidates([], ['openai/o3'], new Set())).toEqual([]);
  });

  it.each([
    ['openai/gpt-5', 'openai/gpt-5:free', 0],
    ['featherless:a/b', 'a/b', 0],
    ['openai/gpt-5', 'openai/gpt-4o', 1],
    ['anthropic/claude-x', 'anthropic/claudex', 2],
    ['openai/gpt-5', 'other/gpt-5o', 2],
    ['openai/5', 'openai/5b', 2],
    ['gpt-5', 'gpt-4', 2],
  ])('measure %s to %s as %i', (base, candidate, distance) => {
    expect(modelDistance(base, candidate)).toBe(distance);
  });
});
