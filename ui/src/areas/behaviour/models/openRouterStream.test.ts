import { afterEach, describe, expect, it, vi } from 'vitest';
import { warmOpenRouterClient } from './openRouterStream';

describe('the client warm-up', () => {
  afterEach(() => vi.unstubAllGlobals());

  it('reads its canned reply through the library without reaching the network', async () => {
    const fetch = vi.fn(() => Promise.reject(new Error('no network in a warm-up')));
    vi.stubGlobal('fetch', fetch);
    // The canned events must still pass the library's validation, or the warm-up does nothing.
    await expect(warmOpenRouterClient()).resolves.toBe('ready');
    expect(fetch).not.toHaveBeenCalled();
  });
});
