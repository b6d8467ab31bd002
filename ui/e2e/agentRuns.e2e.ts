// Coding-agent runs through the real bridge: fake `codex` and `claude`
// programs first on the search path of a private HOME, a source checkout
// that is a git repository, and the page listening to the run events.
import { mkdirSync, readFileSync, readdirSync, rmSync, symlinkSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { invokeInPage, makeHome, startApp, type App, type Home } from './harness';
import { git, prepareAgentHome, recordRunEvents, runEventsOf, waitForRunDone } from './support/agentHome';

function isGone(pid: number): boolean {
  try {
    return readFileSync(`/proc/${pid}/stat`, 'utf8').includes(') Z');
  } catch {
    return true;
  }
}

describe('coding-agent runs', () => {
  let home: Home;
  let app: App;
  let project: string;

  beforeAll(async () => {
    home = makeHome();
    project = prepareAgentHome(home);
    app = await startApp(home);
    await recordRunEvents(app.driver);
  });

  afterAll(async () => {
    await app?.stop();
    home?.remove();
  });

  const eventsOf = (runId: string) => runEventsOf(app.driver, runId);
  const waitForDone = (runId: string) => waitForRunDone(app.driver, runId);

  async function waitForLine(runId: string): Promise<void> {
    const deadline = Date.now() + 15_000;
    while (Date.now() < deadline && !(await eventsOf(runId)).some(([kind]) => kind === 'line')) {
      await new Promise((r) => setTimeout(r, 50));
    }
  }

  function runAgent(runId: string, prompt: string, commitMessage = 'Agent work') {
    return invokeInPage(app.driver, 'run_agent', {
      runId,
      agent: 'claude',
      model: null,
      prompt,
      fullAccess: false,
      planSeed: `# ${runId}\nstatus: planned\n`,
      commitMessage,
    });
  }

  it('streams the lines, ends with one done event and commits exactly the changed files', async () => {
    const quoted = "it's café.txt";
    expect(await runAgent('claude-run-1', `say hello\nwrite ${quoted}\nsay bye\n`)).toEqual({
      ok: true,
      value: 'claude-run-1',
    });
    const events = await waitForDone('claude-run-1');
    expect(events.map(([kind, payload]) => (kind === 'line' ? payload.line : kind))).toEqual(['hello', 'bye', 'done']);
    const done = events[2]![1];
    expect(done).toEqual({
      runId: 'claude-run-1',
      code: 0,
      error: null,
      changedFiles: [quoted],
      commit: 'v0.1.1',
      commitError: null,
      stoppedBy: null,
    });
    const committed = git(project, home, '-c', 'core.quotePath=false', 'show', '--name-only', '--format=', 'v0.1.1');
    expect(committed.split('\n')).toEqual(['.brivet/agents/.gitignore', '.brivet/agents/PROTOCOL.md', quoted]);
  });

  it('delivers a steering note to the inbox and stops on the stop file', async () => {
    expect(await runAgent('claude-run-2', 'write unfinished.txt\nsay working\nsleep 30\n')).toMatchObject({ ok: true });
    await waitForLine('claude-run-2');
    expect(
      await invokeInPage(app.driver, 'steer_agent', { runId: 'claude-run-2', message: 'prefer the small fix' }),
    ).toEqual({ ok: true, value: null });
    const inbox = join(project, '.brivet/agents/messages/claude-run-2');
    const notes = readdirSync(inbox);
    expect(notes).toHaveLength(1);
    expect(readFileSync(join(inbox, notes[0]!), 'utf8')).toMatch(/\n\nprefer the small fix\n$/);

    expect(await invokeInPage(app.driver, 'request_stop', { runId: 'claude-run-2', reason: 'superseded\n' })).toEqual({
      ok: true,
      value: null,
    });
    const events = await waitForDone('claude-run-2');
    const done = events.at(-1)![1];
    expect(done).toMatchObject({ code: null, stoppedBy: 'superseded', commit: null, changedFiles: ['unfinished.txt'] });
    expect(readFileSync(join(project, '.brivet/agents/history/claude-run-2.md'), 'utf8')).toMatch(
      /- status: stopped\n- exit code: none\n- stopped because: superseded\n$/,
    );
    expect(await invokeInPage(app.driver, 'steer_agent', { runId: 'claude-run-2', message: 'late' })).toEqual({
      ok: false,
      error: 'This run has already ended. Queue a follow-up instead.',
    });
  });

  it('cancels a run with everything its agent started', async () => {
    const calls = join(home.root, 'agent-calls');
    mkdirSync(calls, { recursive: true });
    const before = new Set(readdirSync(calls));
    expect(await runAgent('claude-run-4', 'background 60\nsay working\nsleep 60\n')).toMatchObject({ ok: true });
    await waitForLine('claude-run-4');
    const agent = readdirSync(calls).find((pid) => !before.has(pid));
    expect(agent).toBeDefined();
    const background = Number(readFileSync(join(calls, agent!, 'background'), 'utf8'));
    expect(await invokeInPage(app.driver, 'cancel_agent', { runId: 'claude-run-4' })).toEqual({
      ok: true,
      value: null,
    });
    // The background child holds the output pipes: it goes with the agent's group.
    const events = await waitForDone('claude-run-4');
    expect(events.at(-1)![1]).toMatchObject({ code: null, stoppedBy: null, commit: null });
    for (const pid of [Number(agent), background]) {
      const deadline = Date.now() + 2_000;
      while (!isGone(pid) && Date.now() < deadline) await new Promise((r) => setTimeout(r, 20));
      expect(isGone(pid)).toBe(true);
    }
  });

  it('kills a supervised run past its time limit with its whole process group', async () => {
    const pidFile = join(home.root, 'background.pid');
    const script = `sleep 60 & echo $! > '${pidFile}'; echo started; sleep 60`;
    expect(
      await invokeInPage(app.driver, 'test_supervised_run', {
        runId: 'chief-job-1-1',
        argv: ['/bin/sh', '-c', script],
        timeLimitMs: 500,
      }),
    ).toEqual({ ok: true, value: 'chief-job-1-1' });
    const events = await waitForDone('chief-job-1-1');
    expect(events.at(-1)![1]).toMatchObject({
      code: null,
      stoppedBy: 'Workspace Code reached its 30-minute time limit.',
    });
    const background = Number(readFileSync(pidFile, 'utf8'));
    const deadline = Date.now() + 2_000;
    while (!isGone(background) && Date.now() < deadline) await new Promise((r) => setTimeout(r, 20));
    expect(isGone(background)).toBe(true);
  });

  it('refuses a symbolic link planted at the coordination folder', async () => {
    const elsewhere = join(home.root, 'elsewhere');
    mkdirSync(elsewhere);
    rmSync(join(project, '.brivet/agents'), { recursive: true, force: true });
    symlinkSync(elsewhere, join(project, '.brivet/agents'));
    const answer = await runAgent('claude-run-3', 'say should not run\n');
    expect(answer).toEqual({
      ok: false,
      error: `${join(project, '.brivet/agents')}: is a symbolic link, which is not followed here`,
    });
    expect(readdirSync(elsewhere)).toEqual([]);
    expect(await eventsOf('claude-run-3')).toEqual([]);
  });
});
