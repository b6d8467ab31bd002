import { describe, expect, it } from 'vitest';
import type { AgentDone } from '../../../native/nativeRecords';
import { PanelController, WAIT_FOR_DEPLOYMENT, type PanelPorts } from './panelController';
import { GIVE_UP, NO_VERSION } from './panelDeployments';
import type { AgentEntry, Thread } from './panelThreads';

type Call = { name: string; args: Record<string, unknown> };

function harness(threads: Thread[] = [], failing: Record<string, string> = {}, leftRunning: string[] = []) {
  const calls: Call[] = [];
  let reopened = false;
  let saved: Thread[] | undefined;
  const ports: PanelPorts = {
    invoke: ((name: string, args: Record<string, unknown>) => {
      calls.push({ name, args });
      if (failing[name]) return Promise.reject(failing[name]);
      if (name === 'agent_workspace') {
        return Promise.resolve({
          projectDir: '/home/a/brivet',
          codexPath: '/bin/codex',
          claudePath: null,
          version: '1.8.3',
          launchFailure: null,
        });
      }
      return Promise.resolve(null);
    }) as PanelPorts['invoke'],
    desktop: true,
    saveThreads: (threads) => {
      saved = threads;
      return true;
    },
    reopenOnLoad: () => {
      reopened = true;
    },
    setTimer: () => () => {},
    now: () => 1_000,
  };
  const controller = new PanelController(threads, ports, leftRunning);
  const runsOf = (name: string) => calls.filter((call) => call.name === name);
  const lastRunId = () => String(runsOf('run_agent').at(-1)!.args.runId);
  const done = (runId: string, patch: Partial<AgentDone> = {}) =>
    controller.handleDone({
      runId,
      code: 0,
      error: null,
      changedFiles: [],
      commit: null,
      commitError: null,
      stoppedBy: null,
      ...patch,
    });
  const flush = () => new Promise((resolve) => setTimeout(resolve, 0));
  const entries = (threadId: string) => controller.thread(threadId)!.entries;
  const agents = (threadId: string) => entries(threadId).filter((e): e is AgentEntry => e.role === 'agent');
  return {
    controller,
    calls,
    runsOf,
    lastRunId,
    done,
    flush,
    agents,
    reopened: () => reopened,
    saved: () => saved,
  };
}

const text = (value: string) => [{ kind: 'text' as const, value }];
const request = (value: string, threadId?: string) => ({
  parts: text(value),
  references: [],
  agent: 'codex' as const,
  fullAccess: false,
  model: 'gpt-x',
  threadId,
});

describe('panel runs', () => {
  it('streams a run into its entry, queues a second request and sends it with its model when the run ends', async () => {
    const h = harness();
    const sent = await h.controller.send(request('make it blue'));
    expect(sent.kind).toBe('sent');
    const threadId = sent.kind === 'sent' ? sent.threadId : '';
    const first = h.lastRunId();
    expect(first).toMatch(/^codex-\d{8}-\d{6}-[0-9a-z]{1,4}$/);

    h.controller.handleLine({ runId: first, stream: 'stdout', line: 'working on it' });
    h.controller.handleLine({ runId: 'someone-else', stream: 'stdout', line: 'ignored' });
    h.controller.flush();
    expect(h.agents(threadId)[0]!.events).toEqual([{ kind: 'raw', text: 'working on it' }]);

    expect(await h.controller.send({ ...request('and red'), model: 'gpt-y', threadId })).toEqual({
      kind: 'queued',
      threadId,
    });
    expect(h.runsOf('run_agent')).toHaveLength(1);

    h.done(first, { changedFiles: ['README.md'], commit: 'v0.1.1' });
    await h.flush();
    expect(h.runsOf('run_agent')).toHaveLength(2);
    expect(h.runsOf('run_agent')[1]!.args.model).toBe('gpt-y');
    expect(h.controller.thread(threadId)!.queue).toEqual([]);
    expect(h.agents(threadId).map((entry) => [entry.status, entry.commit])).toEqual([
      ['done', 'v0.1.1'],
      ['running', undefined],
    ]);
    // README.md deploys nothing.
    expect(h.runsOf('rebuild_native')).toHaveLength(0);
  });

  it('keeps the streamed lines still waiting for their batch when the threads are saved at once', async () => {
    const h = harness();
    const sent = await h.controller.send(request('start'));
    const threadId = sent.kind === 'sent' ? sent.threadId : '';
    const runId = h.lastRunId();
    h.controller.handleLine({ runId, stream: 'stdout', line: 'one' });
    h.controller.handleLine({ runId, stream: 'stdout', line: 'two' });
    expect(h.agents(threadId)[0]!.events).toEqual([]);
    h.controller.saveNow();
    const lines = [
      { kind: 'raw', text: 'one' },
      { kind: 'raw', text: 'two' },
    ];
    expect(h.agents(threadId)[0]!.events).toEqual(lines);
    const kept = h
      .saved()!
      .find((thread) => thread.id === threadId)!
      .entries.at(-1)!;
    expect(kept.role === 'agent' && kept.events).toEqual(lines);
  });

  it('steers a queued message into the running agent after the events it had', async () => {
    const h = harness();
    const sent = await h.controller.send(request('start'));
    const threadId = sent.kind === 'sent' ? sent.threadId : '';
    const runId = h.lastRunId();
    h.controller.handleLine({ runId, stream: 'stdout', line: 'one' });
    await h.controller.send({ ...request('also this'), threadId });
    await h.controller.steerNow(threadId, 0);
    expect(h.runsOf('steer_agent')[0]!.args).toEqual({ runId, message: 'also this' });
    const note = h.controller.thread(threadId)!.entries.at(-1)!;
    expect(note.role === 'user' && note.steeredAt).toEqual({ entryId: h.agents(threadId)[0]!.id, eventOffset: 1 });
    expect(h.controller.thread(threadId)!.queue).toEqual([]);
  });

  it('keeps "cancelled" after a stop when the run ends with no code', async () => {
    const h = harness();
    const sent = await h.controller.send(request('start'));
    const threadId = sent.kind === 'sent' ? sent.threadId : '';
    await h.controller.stop(threadId);
    expect(h.agents(threadId)[0]!.status).toBe('cancelled');
    expect(h.runsOf('cancel_agent')[0]!.args).toEqual({ runId: h.lastRunId() });
    h.done(h.lastRunId(), { code: null });
    expect(h.agents(threadId)[0]!).toMatchObject({ status: 'cancelled', exitCode: null });
  });

  it('stops the runs a reload left running when it starts, and says when a stop fails', async () => {
    const h = harness([], { cancel_agent: 'Could not stop the remote run.' }, ['codex-20250314-091502-k3f9']);
    await h.controller.start();
    expect(h.runsOf('cancel_agent').map((call) => call.args)).toEqual([{ runId: 'codex-20250314-091502-k3f9' }]);
    expect(h.runsOf('agent_workspace')).toHaveLength(1);
    expect(h.controller.getSnapshot().error).toBe('Could not stop the remote run.');
  });

  it('shows a failed start as the error of the entry and the panel', async () => {
    const h = harness([], { run_agent: 'codex is not installed.' });
    const sent = await h.controller.send(request('start'));
    const threadId = sent.kind === 'sent' ? sent.threadId : '';
    expect(h.agents(threadId)[0]!).toMatchObject({
      status: 'failed',
      events: [{ kind: 'error', text: 'codex is not installed.' }],
    });
    expect(h.controller.getSnapshot()).toMatchObject({ error: 'codex is not installed.', running: {} });
  });

  it('asks for the harness instead of sending to an agent that is not installed', async () => {
    const h = harness();
    await h.controller.start();
    expect(await h.controller.send({ ...request('x'), agent: 'claude' })).toEqual({ kind: 'not-installed' });
    expect(h.runsOf('run_agent')).toHaveLength(0);
  });
});

describe('panel deployments', () => {
  async function committedDesktopRun(h: ReturnType<typeof harness>) {
    const sent = await h.controller.send(request('restyle'));
    const threadId = sent.kind === 'sent' ? sent.threadId : '';
    h.done(h.lastRunId(), { changedFiles: ['ui/src/App.css'], commit: 'v1.8.4' });
    await h.flush();
    return threadId;
  }

  it('rebuilds, then relaunches into the confirmed version, and holds new chats meanwhile', async () => {
    const h = harness();
    const threadId = await committedDesktopRun(h);
    const rebuild = h.runsOf('rebuild_native')[0]!.args;
    expect(rebuild).toMatchObject({ install: false });
    expect(await h.controller.send(request('new chat'))).toEqual({ kind: 'refused' });
    expect(h.controller.getSnapshot().error).toBe(WAIT_FOR_DEPLOYMENT);

    h.controller.handleLine({
      runId: String(rebuild.runId),
      stream: 'stdout',
      line: 'Installed Brivet 1.8.4 at /r/1.8.4',
    });
    h.done(String(rebuild.runId));
    await h.flush();
    expect(h.agents(threadId)[0]!.build).toMatchObject({ kind: 'native', status: 'installed', version: '1.8.4' });
    expect(h.runsOf('restart_app')[0]!.args).toEqual({ version: '1.8.4' });
    expect(h.reopened()).toBe(true);
  });

  it('repairs a build that printed no version, repairs a different failure again, and gives up on the same one', async () => {
    const h = harness();
    const threadId = await committedDesktopRun(h);
    const build = () => h.agents(threadId)[0]!.build!;
    h.done(String(h.runsOf('rebuild_native')[0]!.args.runId), { code: 0 });
    await h.flush();
    expect(build()).toMatchObject({ status: 'repairing', lines: [NO_VERSION] });
    const repair = h.runsOf('run_agent').at(-1)!.args;
    expect(String(repair.prompt)).toContain('Repair Desktop reinstall deployment\nDiagnose the deployment error below');
    expect(String(repair.prompt)).toContain(`Deployment output:\n${NO_VERSION}`);

    // The repair shows under its own request, which a later repair does not take for the person's.
    expect(h.controller.thread(threadId)!.entries.slice(-2)).toMatchObject([
      { role: 'user', parts: text('Repair Desktop reinstall deployment'), fullAccess: false },
      { role: 'agent', runId: repair.runId, status: 'running' },
    ]);

    h.done(String(repair.runId), { changedFiles: ['ui/src/x.ts'], commit: 'v1.8.5' });
    await h.flush();
    expect(h.runsOf('rebuild_native')).toHaveLength(2);
    h.done(String(h.runsOf('rebuild_native')[1]!.args.runId), { code: 2, error: 'cmake failed' });
    await h.flush();
    const second = h.runsOf('run_agent').at(-1)!.args;
    expect(String(second.prompt)).toContain('Original request:\nrestyle\nDeployment output:\ncmake failed');

    h.done(String(second.runId), { changedFiles: ['CMakeLists.txt'], commit: 'v1.8.6' });
    await h.flush();
    h.done(String(h.runsOf('rebuild_native')[2]!.args.runId), { code: 2, error: 'cmake failed' });
    await h.flush();
    expect(build()).toMatchObject({ status: 'failed', lines: ['cmake failed', GIVE_UP] });
    expect(h.runsOf('run_agent')).toHaveLength(3);
  });

  it('after a relaunch, settles the installed build and repairs a version mismatch with the launch failure', async () => {
    const installed = (version: string): Thread => ({
      id: `thread-${version}`,
      title: 't',
      createdAt: 1,
      updatedAt: 1,
      entries: [
        { id: 'user-1', role: 'user', parts: text('go'), references: [], agent: 'codex', fullAccess: true },
        {
          id: 'agent-1',
          role: 'agent',
          agent: 'codex',
          events: [],
          status: 'done',
          changedFiles: [],
          exitCode: 0,
          build: { kind: 'native', status: 'installed', lines: [], version },
        },
      ],
    });
    const h = harness([installed('1.8.3'), installed('1.8.4')]);
    await h.controller.start();
    expect(h.runsOf('agent_workspace')[0]!.args).toEqual({ expectedVersion: '1.8.3' });
    expect(h.agents('thread-1.8.3')[0]!.build).toMatchObject({ status: 'done', lines: ['Running Brivet 1.8.3'] });
    expect(h.agents('thread-1.8.4')[0]!.build).toMatchObject({ status: 'repairing' });
    const repair = h.runsOf('run_agent')[0]!.args;
    expect(repair.fullAccess).toBe(true);
    expect(String(repair.prompt)).toContain('Deployment output:\nExpected Brivet 1.8.4, running 1.8.3.');
  });
});
