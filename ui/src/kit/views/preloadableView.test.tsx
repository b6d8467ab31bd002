import { act, cleanup, render, screen } from '@testing-library/react';
import { Suspense, type ComponentType } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { preloadableView } from './preloadableView';

const Loaded = () => <p>the view</p>;

function shown(View: ComponentType) {
  return render(
    <Suspense fallback={<p>loading</p>}>
      <View />
    </Suspense>,
  );
}

describe('preloadableView', () => {
  afterEach(cleanup);

  it('draws a preloaded view at once, without its fallback, loading its code once', async () => {
    const load = vi.fn(async () => Loaded);
    const { View, preload } = preloadableView(load);
    await preload();
    shown(View);
    expect(screen.getByText('the view')).toBeTruthy();
    expect(screen.queryByText('loading')).toBeNull();
    await preload();
    expect(load).toHaveBeenCalledTimes(1);
  });

  it('loads on its first visit when not preloaded', async () => {
    const { View } = preloadableView(async () => Loaded);
    shown(View);
    expect(screen.getByText('loading')).toBeTruthy();
    expect(await screen.findByText('the view')).toBeTruthy();
  });

  it('tries again on the visit after a preload that failed', async () => {
    const load = vi.fn<() => Promise<typeof Loaded>>().mockRejectedValueOnce(new Error('offline'));
    load.mockResolvedValue(Loaded);
    const { View, preload } = preloadableView(load);
    await expect(preload()).resolves.toBeUndefined();
    await act(async () => {
      shown(View);
    });
    expect(await screen.findByText('the view')).toBeTruthy();
    expect(load).toHaveBeenCalledTimes(2);
  });
});
