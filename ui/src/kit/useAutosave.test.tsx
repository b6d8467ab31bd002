import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { useAutosave } from './useAutosave';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

it('reports the status, calls the newest save function, and saves a pending edit on unmount', async () => {
  const first = vi.fn(async () => {});
  const second = vi.fn(async () => {});
  const { result, rerender, unmount } = renderHook(
    (props: { value: { name: string }; save: typeof first }) =>
      useAutosave({ value: props.value, savedValue: { name: 'a' }, save: props.save }),
    { initialProps: { value: { name: 'a' }, save: first } },
  );
  expect(result.current.status).toBe('Saved');

  rerender({ value: { name: 'b' }, save: first });
  expect(result.current.status).toBe('Saving changes…');
  rerender({ value: { name: 'b' }, save: second });
  await act(() => vi.advanceTimersByTimeAsync(500));
  expect(first).not.toHaveBeenCalled();
  expect(second).toHaveBeenCalledWith({ name: 'b' });
  expect(result.current.status).toBe('Saved');

  rerender({ value: { name: 'c' }, save: second });
  unmount();
  expect(second).toHaveBeenLastCalledWith({ name: 'c' });
});
