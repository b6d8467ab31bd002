import { describe, expect, it } from 'vitest';
import type { AgentDone } from '../../../native/nativeRecords';
import { finishedEntry, runningEntry } from './panelRuns';
import type { AgentEntry } from './panelThreads';

const done = (patch: Partial<AgentDone> = {}): AgentDone => ({
  runId: 'run-1',
  code: 0,
  error: null,
  changedFiles: ['ui/src/a.ts'],
  commit: null,
  commitError: null,
  stoppedBy: null,
  ...patch,
});

describe('finishedEntry', () => {
  const cases: { name: string; entry: Partial<AgentEntry>; done: Partial<AgentDone>; status: AgentEntry['status'] }[] =
    [
      { name: 'a clean exit', entry: {}, done: {}, status: 'done' },
      { name: 'a non-zero exit', entry: {}, done: { code: 2 }, status: 'failed' },
      { name: 'a stop by the harness', entry: {}, done: { code: 0, stoppedBy: 'limit' }, status: 'stopped' },
      {
        name: 'a stop the person asked for, ended with no code',
        entry: { status: 'cancelled' },
        done: { code: null },
        status: 'cancelled',
      },
    ];
  it.each(cases)('settles $name as $status', ({ entry, done: patch, status }) => {
    expect(finishedEntry({ ...runningEntry('agent-1', 'codex', 'run-1'), ...entry }, done(patch)).status).toBe(status);
  });

  it('keeps the commit, the changed files and the run error, and leaves absent results unset', () => {
    const entry = runningEntry('agent-1', 'codex', 'run-1');
    const settled = finishedEntry(entry, done({ code: 1, error: 'agent crashed', commit: 'abc123' }));
    expect(settled).toMatchObject({ exitCode: 1, changedFiles: ['ui/src/a.ts'], commit: 'abc123' });
    expect(settled.events).toEqual([{ kind: 'error', text: 'agent crashed' }]);
    expect('commitError' in settled || 'stoppedBy' in settled).toBe(false);
  });
});
