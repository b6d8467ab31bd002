import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AutosaveController } from './autosave';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

function controller(save: (value: string) => Promise<unknown>) {
  const autosave = new AutosaveController<string>();
  const statuses: string[] = [];
  autosave.subscribe((status) => statuses.push(status.status));
  const edit = (value: string, saved = 'v0', enabled = true) => autosave.update(value, saved, enabled, save);
  edit('v0');
  return { autosave, statuses, edit };
}

describe('AutosaveController', () => {
  it('saves the last of three quick edits once, 500 ms after the last change', async () => {
    const save = vi.fn(async () => {});
    const { autosave, statuses, edit } = controller(save);
    edit('v1');
    await vi.advanceTimersByTimeAsync(300);
    edit('v2');
    await vi.advanceTimersByTimeAsync(300);
    edit('v3');
    await vi.advanceTimersByTimeAsync(499);
    expect(save).not.toHaveBeenCalled();
    expect(autosave.snapshot()).toEqual({ saving: false, dirty: true, error: '', status: 'Saving changes…' });
    await vi.advanceTimersByTimeAsync(1);
    expect(save.mock.calls).toEqual([['v3']]);
    expect(statuses).toEqual(['Saving changes…', 'Saving…', 'Saved']);
  });

  it('saves an edit made during a save after it, even when that save fails', async () => {
    let failFirst: (error: Error) => void = () => {};
    const save = vi
      .fn<(value: string) => Promise<unknown>>()
      .mockImplementationOnce(() => new Promise((_, reject) => (failFirst = reject)))
      .mockResolvedValue(undefined);
    const { autosave, edit } = controller(save);
    edit('v1');
    await vi.advanceTimersByTimeAsync(500);
    edit('v2');
    expect(autosave.snapshot().status).toBe('Saving…');
    failFirst(new Error('disk full'));
    await vi.advanceTimersByTimeAsync(0);
    expect(autosave.snapshot()).toMatchObject({ error: '', status: 'Saving changes…' });
    await vi.advanceTimersByTimeAsync(500);
    expect(save.mock.calls).toEqual([['v1'], ['v2']]);
    expect(autosave.snapshot().status).toBe('Saved');
  });

  it('keeps a failed value without retrying until it changes or retry is called', async () => {
    const save = vi.fn<(value: string) => Promise<unknown>>().mockRejectedValue('Storage refused the save.');
    const { autosave, edit } = controller(save);
    edit('v1');
    await vi.advanceTimersByTimeAsync(500);
    expect(autosave.snapshot()).toEqual({
      saving: false,
      dirty: true,
      error: 'Storage refused the save.',
      status: 'Could not save',
    });
    await vi.advanceTimersByTimeAsync(5_000);
    expect(save).toHaveBeenCalledTimes(1);
    // Back to the saved value: clean, nothing to save.
    edit('v0');
    expect(autosave.snapshot().status).toBe('Saved');
    edit('v1');
    await vi.advanceTimersByTimeAsync(500);
    expect(save).toHaveBeenCalledTimes(2);
    save.mockResolvedValue(undefined);
    await autosave.retry();
    expect(save).toHaveBeenCalledTimes(3);
    expect(autosave.snapshot().status).toBe('Saved');
  });

  it('treats a saved value changed from outside as acknowledged', async () => {
    const save = vi.fn(async () => {});
    const { autosave, edit } = controller(save);
    edit('v1', 'v1');
    await vi.advanceTimersByTimeAsync(1_000);
    expect(save).not.toHaveBeenCalled();
    expect(autosave.snapshot().status).toBe('Saved');
  });

  it('does not schedule while disabled but still reports dirty, and drains once enabled', async () => {
    const save = vi.fn(async () => {});
    const { autosave, edit } = controller(save);
    edit('v1', 'v0', false);
    await vi.advanceTimersByTimeAsync(1_000);
    await autosave.flush();
    expect(save).not.toHaveBeenCalled();
    expect(autosave.snapshot().status).toBe('Saving changes…');
    edit('v1', 'v0', true);
    await expect(autosave.drain()).resolves.toBe(true);
    expect(save.mock.calls).toEqual([['v1']]);
  });

  it('drain follows edits made while saving and reports a failure as false', async () => {
    const seen: string[] = [];
    let autosave!: AutosaveController<string>;
    const save = vi.fn(async (value: string) => {
      seen.push(value);
      if (value === 'v1') autosave.update('v2', 'v0', true, save);
      if (value === 'v3') throw new Error('no');
    });
    autosave = controller(save).autosave;
    autosave.update('v1', 'v0', true, save);
    await expect(autosave.drain()).resolves.toBe(true);
    expect(seen).toEqual(['v1', 'v2']);
    autosave.update('v3', 'v0', true, save);
    await expect(autosave.drain()).resolves.toBe(false);
  });

  it('saves a pending edit at once when detached', async () => {
    const save = vi.fn(async () => {});
    const { autosave, statuses, edit } = controller(save);
    edit('v1');
    autosave.detach();
    expect(save.mock.calls).toEqual([['v1']]);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(save).toHaveBeenCalledTimes(1);
    expect(statuses).toEqual(['Saving changes…']);
  });
});
