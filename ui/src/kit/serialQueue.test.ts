import { describe, expect, it } from 'vitest';
import { SerialQueue, runSerialized } from './serialQueue';

function deferred<T = void>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

describe('runSerialized', () => {
  it('runs tasks of one key in call order without overlap, and other keys independently', async () => {
    const log: string[] = [];
    const gate = deferred();
    const first = runSerialized('brivet-a', async () => {
      log.push('a1 start');
      await gate.promise;
      log.push('a1 end');
      return 1;
    });
    const second = runSerialized('brivet-a', () => {
      log.push('a2');
      return 2;
    });
    const other = runSerialized('brivet-b', () => {
      log.push('b1');
      return 3;
    });
    await other;
    expect(log).toEqual(['a1 start', 'b1']);
    gate.resolve();
    expect(await Promise.all([first, second, other])).toEqual([1, 2, 3]);
    expect(log).toEqual(['a1 start', 'b1', 'a1 end', 'a2']);
  });

  it('keeps the chain going after a failure; each caller sees its own outcome', async () => {
    const failing = runSerialized('brivet-c', () => Promise.reject(new Error('first failed')));
    const next = runSerialized('brivet-c', () => 'second');
    await expect(failing).rejects.toThrow('first failed');
    await expect(next).resolves.toBe('second');
    // A synchronous throw inside a task is a rejection too, and the chain survives it.
    await expect(
      runSerialized('brivet-c', () => {
        throw new Error('sync');
      }),
    ).rejects.toThrow('sync');
    await expect(runSerialized('brivet-c', () => 'after')).resolves.toBe('after');
  });
});

it('waits for every pending task under a prefix', async () => {
  const queue = new SerialQueue();
  const gate = deferred();
  let done = false;
  void queue.run('scope-1:a', () => gate.promise.then(() => (done = true)));
  const other = deferred();
  void queue.run('scope-2:a', () => other.promise);
  const settled = queue.settled('scope-1:');
  gate.resolve();
  await settled;
  expect(done).toBe(true);
  other.resolve();
});
