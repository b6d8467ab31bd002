import { renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeHost, type FakeHost } from '../../native/testing/fakeHost';
import { brivet, conversation, snapshotWith } from '../testing/snapshotFixture';
import type { RuntimeErrorPorts } from './runtimeErrorReports';
import { useRuntimeErrorCapture } from './useRuntimeErrorCapture';

const chief = brivet('brivet-chief-1', 'Chief of staff');
const workspace = snapshotWith({
  workspace: { id: 'workspace-1', name: 'Acme', tagline: '', chiefOfStaffId: chief.id },
  brivets: [chief],
});

/** Ports whose recovery turn records the error it is given. */
function recordingPorts() {
  const reported: unknown[] = [];
  const ports: RuntimeErrorPorts = {
    freshSnapshot: async () => workspace,
    openDirectMessage: async () => conversation('dm-chief', 'dm', 'Chief of staff'),
    session: async () => ({
      snapshot: () => ({ busy: false }),
      reportRuntimeFailure: async (_context, _brivetId, error) => void reported.push(error),
    }),
    appendRuntimeEvent: async () => {},
    reportFailed: () => {},
  };
  return { ports, reported };
}

const rejection = (reason: unknown) => Object.assign(new Event('unhandledrejection'), { reason });

let host: FakeHost | undefined;
afterEach(() => host?.remove());

describe('useRuntimeErrorCapture', () => {
  it('reports uncaught errors, rejections and failed CLI runs once a workspace is shown, and stops on unmount', async () => {
    host = installFakeHost();
    const { ports, reported } = recordingPorts();
    const { rerender, unmount } = renderHook(({ snapshot }) => useRuntimeErrorCapture(snapshot, ports), {
      initialProps: { snapshot: undefined as typeof workspace | undefined },
    });

    window.dispatchEvent(rejection('before the workspace loaded'));
    rerender({ snapshot: workspace });

    const uncaught = new Error('uncaught');
    window.dispatchEvent(new ErrorEvent('error', { error: uncaught }));
    window.dispatchEvent(new ErrorEvent('error', { message: 'Script error.' }));
    // The browser's resize notice is no failure: nobody is asked to explain it.
    window.dispatchEvent(
      new ErrorEvent('error', { message: 'ResizeObserver loop completed with undelivered notifications.' }),
    );
    window.dispatchEvent(rejection('rejected'));
    host.emit('chief-of-staff://done', { runId: 'chief-job-1', code: 1, error: 'job failed' });
    host.emit('chief-of-staff://done', { runId: 'cli-9', code: 2, error: null });
    await vi.waitFor(() => expect(reported).toHaveLength(4));
    expect(reported.map((error) => (error instanceof Error ? error.message : error))).toEqual([
      'uncaught',
      'An unexpected application error occurred.',
      'rejected',
      'A workspace CLI run failed.',
    ]);
    expect(reported[0]).toBe(uncaught);

    unmount();
    window.dispatchEvent(rejection('after unmount'));
    host.emit('chief-of-staff://done', { runId: 'cli-10', code: 1, error: null });
    await new Promise((resolve) => setTimeout(resolve, 10));
    expect(reported).toHaveLength(4);
  });
});
