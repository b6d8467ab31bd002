import { describe, expect, it, vi } from 'vitest';
import { perFrame, type FrameScheduler, type StateSource } from './framedState';

function counter(): StateSource<{ count: number }> & { bump(): void } {
  let state = { count: 0 };
  const listeners = new Set<() => void>();
  return {
    snapshot: () => state,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    bump() {
      state = { count: state.count + 1 };
      for (const listener of listeners) listener();
    },
  };
}

/** Frames the test paints by hand. */
function frames() {
  const waiting = new Set<() => void>();
  const schedule: FrameScheduler = (callback) => {
    waiting.add(callback);
    return () => waiting.delete(callback);
  };
  const paint = () => {
    const due = [...waiting];
    waiting.clear();
    for (const callback of due) callback();
  };
  return { schedule, paint, waiting };
}

describe('perFrame', () => {
  it('tells its listeners once a frame, with the state the frame found', () => {
    const source = counter();
    const clock = frames();
    const framed = perFrame(source, clock.schedule);
    const listener = vi.fn();
    framed.subscribe(listener);
    for (let piece = 0; piece < 50; piece += 1) source.bump();
    expect(listener).not.toHaveBeenCalled();
    expect(framed.snapshot().count).toBe(0);
    expect(clock.waiting.size).toBe(1);
    clock.paint();
    expect(listener).toHaveBeenCalledTimes(1);
    expect(framed.snapshot().count).toBe(50);
    // A frame with no change tells nobody.
    clock.paint();
    expect(listener).toHaveBeenCalledTimes(1);
    source.bump();
    clock.paint();
    expect(listener).toHaveBeenCalledTimes(2);
    expect(framed.snapshot().count).toBe(51);
  });

  it('follows the source while nobody listens, and catches up on a change made before the subscription', () => {
    const source = counter();
    const clock = frames();
    const framed = perFrame(source, clock.schedule);
    source.bump();
    expect(framed.snapshot().count).toBe(1);
    // Read for a render, changed before the render's subscription.
    source.bump();
    const listener = vi.fn();
    const stop = framed.subscribe(listener);
    clock.paint();
    expect(listener).toHaveBeenCalledTimes(1);
    expect(framed.snapshot().count).toBe(2);
    // Gone before its frame: nothing is left waiting.
    source.bump();
    stop();
    expect(clock.waiting.size).toBe(0);
  });
});
