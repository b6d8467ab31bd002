import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeHost } from '../../../native/testing/fakeHost';
import { REMOTE_RUN_DETACHED, followRemoteRun, waitOrAbort } from './followRemoteRun';
import { readRemoteRunView, RemoteRunUncertainError, type RemoteRunView } from './remoteRuns';
import { cancelRemoteRun } from './runCalls';

const scope = { workspaceId: 'workspace-1', userId: 'user-1', apiOrigin: 'https://o.test' };
const run = (fields: Partial<RemoteRunView> = {}): RemoteRunView => ({
  runId: 'workflow-1',
  brivetId: 'ada',
  host: 'devbox',
  path: '/srv/repo',
  agent: 'codex',
  status: 'running',
  createdAt: 1_767_000_000_000,
  updatedAt: 1_767_000_000_500,
  ...fields,
});

afterEach(() => delete window.__brivetHost);

describe('following a remote run', () => {
  it('resolves a completed run at once and polls a running one until it settles', async () => {
    const poll = vi.fn();
    const signal = new AbortController().signal;
    await expect(
      followRemoteRun(scope, run({ status: 'completed', output: 'Done.' }), signal, undefined, { poll }),
    ).resolves.toBe('Done.');
    expect(poll).not.toHaveBeenCalled();

    const answers = [run({ activity: 'Reading' }), run({ status: 'completed', output: 'Fixed.' })];
    const updates: RemoteRunView[] = [];
    const followed = followRemoteRun(scope, run(), signal, (view) => updates.push(view), {
      poll: async () => answers.shift()!,
      intervalMs: 1,
    });
    await expect(followed).resolves.toBe('Fixed.');
    expect(updates.map((view) => view.activity ?? view.status)).toEqual(['running', 'Reading', 'completed']);
  });

  it.each<[string, Partial<RemoteRunView>, string]>([
    ['a failed Claude run without text', { agent: 'claude', status: 'failed' }, 'The remote claude run failed.'],
    ['a cancelled run with output', { status: 'cancelled', output: 'partial' }, 'partial'],
    ['a failed run with its error', { status: 'failed', error: 'Tool crashed.', output: 'x' }, 'Tool crashed.'],
  ])('rejects %s with its sentence', async (_name, fields, sentence) => {
    await expect(followRemoteRun(scope, run(fields), new AbortController().signal)).rejects.toThrow(sentence);
  });

  it('marks an interrupted run as not confirmed', async () => {
    const failure = followRemoteRun(
      scope,
      run({ status: 'interrupted', error: 'Host lost.' }),
      new AbortController().signal,
    );
    await expect(failure).rejects.toBeInstanceOf(RemoteRunUncertainError);
    await expect(failure).rejects.toThrow(
      'The remote run outcome is not confirmed. Check the existing run on devbox or stop it before continuing. Host lost.',
    );
  });

  it('keeps following through a failed poll and refuses a view of another run', async () => {
    const updates: RemoteRunView[] = [];
    const answers: (() => RemoteRunView)[] = [
      () => {
        throw new Error('x'.repeat(9_000));
      },
      () => run({ host: 'elsewhere' }),
    ];
    const followed = followRemoteRun(scope, run(), new AbortController().signal, (view) => updates.push(view), {
      poll: async () => answers.shift()!(),
      intervalMs: 1,
    });
    await expect(followed).rejects.toThrow('The remote run identity changed.');
    expect(updates[1]?.connectionError).toHaveLength(8_000);
    expect(updates[1]?.status).toBe('running');
  });

  it.each<[string, string, RemoteRunView['status'], number]>([
    ['detaching', REMOTE_RUN_DETACHED, 'running', 0],
    ['stopping a running run', 'stop', 'running', 1],
    ['stopping an interrupted run', 'stop', 'interrupted', 1],
    ['stopping a completed run', 'stop', 'completed', 0],
  ])('%s', async (_name, reason, status, cancels) => {
    const cancel = vi.fn(async () => undefined);
    const controller = new AbortController();
    controller.abort(reason);
    await expect(followRemoteRun(scope, run({ status }), controller.signal, undefined, { cancel })).rejects.toBe(
      reason,
    );
    expect(cancel).toHaveBeenCalledTimes(cancels);
  });

  it('stops a run it is waiting on when aborted', async () => {
    const cancel = vi.fn(async () => undefined);
    const controller = new AbortController();
    const followed = followRemoteRun(scope, run(), controller.signal, undefined, {
      cancel,
      poll: async () => run(),
      intervalMs: 5,
    });
    controller.abort('stop');
    await expect(followed).rejects.toBe('stop');
    expect(cancel).toHaveBeenCalledWith(scope, 'workflow-1');
  });

  it('waits, or rejects as soon as the signal aborts', async () => {
    await expect(waitOrAbort(new AbortController().signal, 1)).resolves.toBeUndefined();
    const controller = new AbortController();
    const waiting = waitOrAbort(controller.signal, 60_000);
    controller.abort('gone');
    await expect(waiting).rejects.toBe('gone');
    await expect(waitOrAbort(controller.signal, 1)).rejects.toBe('gone');
  });
});

describe('remote run calls', () => {
  it('merges stops of one run into one call while it is pending', async () => {
    let release!: () => void;
    const host = installFakeHost({
      remote_run_cancel: () =>
        new Promise((resolve) => {
          release = () => resolve({ ...run({ status: 'cancelling' }), taskId: null });
        }),
    });
    const first = cancelRemoteRun(scope, 'workflow-1');
    const second = cancelRemoteRun(scope, 'workflow-1');
    await vi.waitFor(() => expect(release).toBeDefined());
    release();
    expect((await first).status).toBe('cancelling');
    expect(await second).toEqual(await first);
    expect(host.callsOf('remote_run_cancel')).toHaveLength(1);
    host.handlers.remote_run_cancel = () => run({ status: 'cancelled' });
    expect((await cancelRemoteRun(scope, 'workflow-1')).status).toBe('cancelled');
    expect(host.callsOf('remote_run_cancel')).toHaveLength(2);
  });

  it('reads the native record, whose times are integer milliseconds', () => {
    const record = {
      ...run(),
      model: null,
      output: '',
      activity: null,
      error: null,
      connectionError: null,
      exitCode: null,
    };
    expect(readRemoteRunView(record)).toMatchObject({ createdAt: 1_767_000_000_000, updatedAt: 1_767_000_000_500 });
    expect(() => readRemoteRunView({ ...record, createdAt: '2026-01-01T00:00:00Z' })).toThrow(
      'The saved remote run has invalid fields.',
    );
    expect(() => readRemoteRunView({ ...record, updatedAt: 1.5 })).toThrow('The saved remote run has invalid fields.');
  });
});
