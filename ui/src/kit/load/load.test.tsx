import { act, fireEvent, render, renderHook, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { Loader } from './loader';
import { LoadStatus } from './LoadStatus';
import { useLoad } from './useLoad';

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((done, fail) => {
    resolve = done;
    reject = fail;
  });
  return { promise, resolve, reject };
}

describe('Loader', () => {
  it('drops the answer of a replaced load, aborts it, and keeps the value only when asked', async () => {
    const loader = new Loader<string>();
    const first = deferred<string>();
    let firstSignal: AbortSignal | undefined;
    const replaced = loader.load((signal) => ((firstSignal = signal), first.promise), false);
    const second = loader.load(async () => 'second', false);
    first.resolve('first');
    await Promise.all([replaced, second]);
    expect(firstSignal?.aborted).toBe(true);
    expect(loader.store.getState()).toEqual({ status: 'ready', value: 'second' });

    const failing = loader.load(() => Promise.reject('Could not load projects.'), true);
    expect(loader.store.getState()).toEqual({ status: 'loading', value: 'second' });
    await failing;
    expect(loader.store.getState()).toEqual({ status: 'failed', error: 'Could not load projects.', value: 'second' });
    void loader.load(() => new Promise(() => {}), false);
    expect(loader.store.getState()).toEqual({ status: 'loading', value: undefined });
  });

  it('drops the answer of a load that finishes after the view went away', async () => {
    const loader = new Loader<number>();
    const pending = deferred<number>();
    const running = loader.load(() => pending.promise, false);
    loader.stop();
    pending.resolve(1);
    await running;
    expect(loader.store.getState().status).toBe('loading');
  });
});

describe('useLoad', () => {
  it('loads afresh for a new key, again on retry with the value kept, and always with the newest function', async () => {
    const answers = new Map<string, ReturnType<typeof deferred<string>>>();
    const load = vi.fn((key: string) => {
      const answer = deferred<string>();
      answers.set(key, answer);
      return answer.promise;
    });
    const { result, rerender } = renderHook(({ id, suffix }) => useLoad(['usage', id], () => load(`${id}${suffix}`)), {
      initialProps: { id: 'a', suffix: '' },
    });
    expect(result.current).toMatchObject({ status: 'loading', value: undefined });
    await act(async () => answers.get('a')!.resolve('A'));
    expect(result.current).toMatchObject({ status: 'ready', value: 'A' });

    rerender({ id: 'a', suffix: '!' });
    expect(load).toHaveBeenCalledTimes(1);
    act(() => result.current.retry());
    expect(load).toHaveBeenLastCalledWith('a!');
    expect(result.current).toMatchObject({ status: 'loading', value: 'A' });
    await act(async () => answers.get('a!')!.reject(new Error('Usage lookup failed.')));
    expect(result.current).toMatchObject({ status: 'failed', error: 'Usage lookup failed.', value: 'A' });

    rerender({ id: 'b', suffix: '' });
    expect(result.current).toMatchObject({ status: 'loading', value: undefined });
  });
});

describe('LoadStatus', () => {
  it('shows a spinner first, a failure with its sentence and a retry, and nothing once loaded', () => {
    const retry = vi.fn();
    const { rerender, container } = render(
      <LoadStatus state={{ status: 'loading', value: undefined, retry }} loadingLabel="Loading usage" />,
    );
    expect(screen.getByLabelText('Loading usage')).toBeInTheDocument();
    rerender(<LoadStatus state={{ status: 'failed', error: 'Usage lookup failed.', value: undefined, retry }} />);
    expect(screen.getByRole('alert')).toHaveTextContent('Usage lookup failed.');
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    expect(retry).toHaveBeenCalledOnce();
    rerender(<LoadStatus state={{ status: 'loading', value: 1, retry }} />);
    expect(container).toBeEmptyDOMElement();
    rerender(<LoadStatus state={{ status: 'ready', value: 1, retry }} />);
    expect(container).toBeEmptyDOMElement();
  });
});
