import { describe, expect, it, vi } from 'vitest';
import type { RuntimeEventRecord } from '../../native/records/runtimeEvent';
import { chatScope } from '../../areas/data/workspace/scope';
import type { DerivedWorkspaceSnapshot } from '../../areas/data/workspace/types';
import { brivet, conversation, person, snapshotWith, AVERY } from '../testing/snapshotFixture';
import { cliRunFailure, uncaughtError } from './cliRunFailure';
import { DEFAULT_RUNTIME_ERROR_PORTS } from './defaultRuntimeErrorPorts';
import { RuntimeErrorReporter, type RecoverySession, type RuntimeErrorPorts } from './runtimeErrorReports';

const chief = brivet('brivet-chief-1', 'Chief of staff');
const workspace = snapshotWith({
  workspace: { id: 'workspace-1', name: 'Acme', tagline: '', chiefOfStaffId: chief.id },
  participants: [person('human-kim', 'Kim'), AVERY],
  brivets: [chief],
});
const scope = chatScope(workspace);
const chiefDm = conversation('dm-brivet-chief-1', 'dm', 'Chief of staff', {
  participantIds: ['human-avery', chief.id],
});

function setup(
  options: { busy?: boolean; recovers?: boolean; classify?: boolean; fresh?: DerivedWorkspaceSnapshot } = {},
) {
  const events: RuntimeEventRecord[] = [];
  const session: RecoverySession = {
    snapshot: () => ({ busy: options.busy ?? false }),
    ...(options.recovers ? { reportRuntimeFailure: vi.fn(async () => {}) } : {}),
  };
  const ports = {
    freshSnapshot: vi.fn(async () => options.fresh ?? workspace),
    openDirectMessage: vi.fn(async () => chiefDm),
    session: vi.fn(async () => session),
    appendRuntimeEvent: vi.fn(async (_scope, event: RuntimeEventRecord) => {
      events.push(event);
    }),
    reportFailed: vi.fn(),
    ...(options.classify
      ? { classify: () => ({ category: 'runtime', summary: 'The operation failed in the runtime.' }) }
      : {}),
  } satisfies RuntimeErrorPorts;
  return { reporter: new RuntimeErrorReporter(ports), ports, session, events };
}

describe('reporting a runtime error to the Chief of Staff', () => {
  it('lets the chief take a recovery turn in the owner’s direct message when that conversation is idle', async () => {
    const { reporter, ports, session } = setup({ recovers: true });
    const error = new Error('Boom');
    await reporter.capture(scope, error);
    expect(ports.openDirectMessage).toHaveBeenCalledWith(chief.id, workspace);
    expect(ports.session).toHaveBeenCalledWith(scope, chiefDm.id);
    const [context, brivetId, reported] = (session.reportRuntimeFailure as ReturnType<typeof vi.fn>).mock.calls[0] as [
      { scope: unknown; conversation: unknown; people: { id: string }[] },
      string,
      unknown,
    ];
    expect([context.scope, context.conversation, brivetId, reported]).toEqual([scope, chiefDm, chief.id, error]);
    expect(context.people.map((member) => member.id)).toEqual(['human-avery', 'human-kim']);
    expect(ports.appendRuntimeEvent).not.toHaveBeenCalled();
  });

  it.each([
    ['busy', { busy: true, recovers: true }],
    ['unable to recover', { busy: false, recovers: false }],
  ])('records a runtime error event when the conversation is %s', async (_, options) => {
    const { reporter, events } = setup({ ...options, classify: true });
    await reporter.capture(scope, new Error('Boom'));
    expect(events).toHaveLength(1);
    const [event] = events as [RuntimeEventRecord];
    expect(event).toMatchObject({
      version: 1,
      type: 'runtime.error',
      brivetId: chief.id,
      conversationId: chiefDm.id,
      stage: 'workspace',
      category: 'runtime',
      summary: 'The operation failed in the runtime.',
      recipients: [chief.id],
    });
    const ids = [event.id, event.messageId, event.chainId];
    for (const id of ids) expect(id).toMatch(/^[0-9a-f-]{36}$/);
    expect(new Set(ids).size).toBe(3);
    expect(Number.isNaN(Date.parse(event.occurredAt))).toBe(false);
  });

  it.each([
    ['the workspace has no Chief of Staff', snapshotWith()],
    ['the scope changed meanwhile', { ...workspace, workspace: { ...workspace.workspace, id: 'workspace-2' } }],
  ])('drops the report silently when %s', async (_, fresh) => {
    const { reporter, ports } = setup({ fresh, recovers: true });
    await reporter.capture(scope, new Error('Boom'));
    expect(ports.openDirectMessage).not.toHaveBeenCalled();
    expect(ports.appendRuntimeEvent).not.toHaveBeenCalled();
    expect(ports.reportFailed).not.toHaveBeenCalled();
  });

  it('reports one error after the other, and a failed report does not stop the next', async () => {
    const { reporter, ports, events } = setup({ busy: true });
    let release!: () => void;
    ports.openDirectMessage.mockImplementationOnce(() => new Promise((resolve) => (release = () => resolve(chiefDm))));
    ports.appendRuntimeEvent.mockRejectedValueOnce(Object.assign(new Error('secret detail'), { name: 'StorageError' }));
    const first = reporter.capture(scope, new Error('first'));
    const second = reporter.capture(scope, new Error('second'));
    await vi.waitFor(() => expect(ports.openDirectMessage).toHaveBeenCalledOnce());
    expect(ports.freshSnapshot).toHaveBeenCalledOnce();
    release();
    await Promise.all([first, second]);
    expect(ports.reportFailed).toHaveBeenCalledWith('StorageError');
    expect(ports.openDirectMessage).toHaveBeenCalledTimes(2);
    expect(events).toHaveLength(1);
  });

  it('stops queued reports once the shell has gone', async () => {
    const { reporter, ports } = setup({ recovers: true });
    const queued = reporter.capture(scope, new Error('late'));
    reporter.stop();
    await queued;
    expect(ports.freshSnapshot).not.toHaveBeenCalled();
  });
});

describe('the program’s own report ports', () => {
  it.each([
    [
      'OpenRouter rejected the saved key. Reconnect OpenRouter in Settings.',
      'credentials',
      'Model credentials need attention.',
    ],
    ['The model request timed out.', 'timeout', 'The model request timed out.'],
    ['x is undefined', 'runtime', 'The operation failed in the runtime.'],
  ])('give %j its category and summary', (message, category, summary) => {
    expect(DEFAULT_RUNTIME_ERROR_PORTS.classify?.(new Error(message))).toEqual({ category, summary });
  });

  it('hand out conversation sessions that take the recovery turn', async () => {
    const session = await DEFAULT_RUNTIME_ERROR_PORTS.session(scope, chiefDm.id);
    expect(session.reportRuntimeFailure).toBeTypeOf('function');
  });
});

describe('what counts as a failed workspace command-line run', () => {
  it.each<[string, number | null, string | null, string | undefined]>([
    ['cli-1', 1, null, 'A workspace CLI run failed.'],
    ['cli-1', 0, 'git push was refused', 'git push was refused'],
    ['cli-1', null, 'stopped', 'stopped'],
    ['cli-1', -1, '', 'A workspace CLI run failed.'],
    ['cli-1', 0, null, undefined],
    ['cli-1', null, null, undefined],
    ['cli-1', 0, '', undefined],
    ['chief-job-7', 1, 'failed', undefined],
    ['workflow-3', 2, null, undefined],
  ])('run %s with code %s and error %j', (runId, code, error, sentence) => {
    expect(cliRunFailure({ runId, code, error })?.message).toBe(sentence);
  });

  it('stands in an error for an uncaught error event that carries none', () => {
    const carried = new TypeError('x is undefined');
    expect(uncaughtError({ error: carried, message: 'x is undefined' })).toBe(carried);
    expect((uncaughtError({ error: null, message: 'Script error.' }) as Error).message).toBe(
      'An unexpected application error occurred.',
    );
  });

  it.each([
    ['WebKit’s', 'ResizeObserver loop completed with undelivered notifications.'],
    ['Chrome’s older', 'ResizeObserver loop limit exceeded'],
  ])('takes %s resize notice for no failure', (_, message) => {
    expect(uncaughtError({ error: null, message })).toBeUndefined();
    // An error thrown by a resize callback of ours is one.
    const thrown = new Error(message);
    expect(uncaughtError({ error: thrown, message })).toBe(thrown);
  });
});
