import { describe, expect, it } from 'vitest';
import type { NativeChiefJob } from './jobCommands';
import { subscribeChiefJobs, type JobWatchHost } from './jobWatch';

const SCOPE = { workspaceId: 'w1', userId: 'u1', apiOrigin: 'local' };

function job(id: string): NativeChiefJob {
  return { id, scope: SCOPE, conversationId: 'c1', status: 'queued', attempt: 1 } as NativeChiefJob;
}

/** A host whose listener is live while the list is read; the list answers with `listed` or fails. */
function watchHost(listed: NativeChiefJob[] | Error, during: NativeChiefJob[] = []) {
  const log: string[] = [];
  let handler: ((job: NativeChiefJob) => void) | undefined;
  const host: JobWatchHost = {
    available: () => true,
    listen: (next) => {
      log.push('listen');
      handler = next;
      return () => {
        log.push('stop');
        handler = undefined;
      };
    },
    list: async () => {
      log.push('list');
      for (const event of during) handler?.(event);
      if (listed instanceof Error) throw listed;
      return listed;
    },
  };
  return { host, log, emit: (event: NativeChiefJob) => handler?.(event) };
}

describe('following a conversation’s jobs', () => {
  it('listens before it lists, passes this conversation’s jobs on, and stops when asked', async () => {
    const seen: string[] = [];
    const { host, log, emit } = watchHost(
      [job('listed')],
      [job('during'), { ...job('other-conversation'), conversationId: 'c2' }],
    );
    const stop = await subscribeChiefJobs(SCOPE, 'c1', (event) => seen.push(event.id), host);
    emit(job('later'));
    emit({ ...job('other-scope'), scope: { ...SCOPE, workspaceId: 'w2' } });
    stop();
    emit(job('after-stop'));
    expect(seen).toEqual(['during', 'listed', 'later']);
    expect(log).toEqual(['listen', 'list', 'stop']);
  });

  it('stops listening and rejects when the saved jobs cannot be read', async () => {
    const { host, log } = watchHost(new Error('The job store is unreadable.'));
    await expect(subscribeChiefJobs(SCOPE, 'c1', () => undefined, host)).rejects.toThrow(
      'The job store is unreadable.',
    );
    expect(log).toEqual(['listen', 'list', 'stop']);
  });

  it('does nothing outside the desktop app', async () => {
    const { host, log } = watchHost([job('listed')]);
    const stop = await subscribeChiefJobs(SCOPE, 'c1', () => undefined, { ...host, available: () => false });
    stop();
    expect(log).toEqual([]);
  });
});
