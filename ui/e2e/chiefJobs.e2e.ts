// Workspace Code jobs through the real bridge: the page submits, lists and
// controls jobs with real usage reservations and journal messages, fake
// `codex` agents run in real git checkouts of a source repository, and the
// page follows "chief-of-staff://job".
import { existsSync, readFileSync, readdirSync, rmSync, symlinkSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { invokeInPage, makeHome, startApp, type App, type Home } from './harness';
import { git, prepareAgentHome, prepareSourceCheckout } from './support/agentHome';
import { waitForWorkspaceScope, type WorkspaceScope } from './workspaceScope';

const CHIEF = 'brivet-workspace-chief';
const CONVERSATION = 'channel-workspace-code';

interface Job {
  id: string;
  status: string;
  attempt: number;
  checkout: string | null;
  base: string | null;
  result: string | null;
  retrySources: string[];
  [key: string]: unknown;
}

function isGone(pid: number): boolean {
  try {
    return readFileSync(`/proc/${pid}/stat`, 'utf8').includes(') Z');
  } catch {
    return true;
  }
}

async function waitFor<T>(what: string, probe: () => Promise<T | undefined> | T | undefined, ms = 30_000): Promise<T> {
  const deadline = Date.now() + ms;
  while (Date.now() < deadline) {
    const value = await probe();
    if (value !== undefined) return value;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`timed out waiting for ${what}`);
}

describe('Workspace Code jobs', () => {
  let home: Home;
  let app: App;
  let source: string;
  let scope: WorkspaceScope;
  let messages = 0;
  let reservations = 0;

  async function call<T = Job>(name: string, args: Record<string, unknown>): Promise<T> {
    const answer = await invokeInPage(app.driver, name, args);
    if (!answer.ok) throw new Error(String(answer.error));
    return answer.value as T;
  }

  async function refusal(name: string, args: Record<string, unknown>): Promise<string> {
    const answer = await invokeInPage(app.driver, name, args);
    expect(answer.ok, JSON.stringify(answer.value)).toBe(false);
    return String(answer.error);
  }

  async function listenForJobs(): Promise<void> {
    await app.driver.executeScript(`
      window.__jobEvents = [];
      window.__brivetHost.listen('chief-of-staff://job', (job) => window.__jobEvents.push(job));
      window.__brivetHost.listen('chief-of-staff://line', (line) => (window.__jobLines ??= []).push(line));
    `);
  }

  async function eventsOf(id: string): Promise<Job[]> {
    const all = await app.driver.executeScript<Job[]>('return window.__jobEvents');
    return all.filter((job) => job.id === id);
  }

  async function waitForStatus(id: string, statuses: string[], attempt = 1): Promise<Job> {
    return waitFor(`job ${id} to be ${statuses.join(' or ')}`, async () =>
      (await eventsOf(id)).find((job) => job.attempt === attempt && statuses.includes(job.status)),
    );
  }

  async function waitForLine(id: string, attempt = 1): Promise<void> {
    const runId = `chief-job-${id}-${attempt}`;
    await waitFor(`a line of ${runId}`, async () =>
      (await app.driver.executeScript<{ runId: string }[]>('return window.__jobLines ?? []')).some(
        (line) => line.runId === runId,
      )
        ? true
        : undefined,
    );
  }

  /** Saves the owner's message as the journal keeps it. */
  async function saveMessage(id: string, body: string, status: 'sent' | 'working', second: number): Promise<void> {
    const createdAt = new Date(Date.UTC(2024, 4, 1, 10, 0, second)).toISOString();
    const message = { id, conversationId: CONVERSATION, senderId: scope.userId, body, createdAt, status, role: 'user' };
    const eventId = `event-${id}-${status}`;
    const event = {
      version: 1,
      eventId,
      threadId: CONVERSATION,
      occurredAt: createdAt,
      kind: 'message.upsert',
      message,
    };
    await call('chat_history_append', { scope, event });
  }

  /** An owner message saved in the conversation; returns its id. */
  async function ownerSays(body = 'Please fix the build.'): Promise<string> {
    const id = `owner-message-${++messages}`;
    await saveMessage(id, body, 'sent', messages);
    return id;
  }

  async function reserve(brivetId = CHIEF): Promise<Record<string, unknown>> {
    const requestId = `chief-code-${++reservations}`;
    await call('brivet_usage_reserve', {
      scope,
      brivetId,
      policy: {},
      request: {
        requestId,
        action: 'cli',
        target: 'codex',
        inputTokens: 0,
        eventType: null,
        channelId: null,
        conversationKind: null,
        event: null,
      },
    });
    return { scope, brivetId, requestId };
  }

  const base = () => ({ scope, conversationId: CONVERSATION, chiefId: CHIEF });

  /** Submits a job for the message; the context carries the fake agent's instructions, one a line. */
  async function submit(sourceId: string, instructions: string, extra: Record<string, unknown> = {}): Promise<Job> {
    return call('submit_chief_job', {
      ...base(),
      sourceId,
      context: `[]\n${instructions}`,
      usage: await reserve(),
      ...extra,
    });
  }

  function control(sourceId: string, jobId: string, action: string, usage: unknown = null) {
    return invokeInPage(app.driver, 'control_chief_job', { ...base(), sourceId, jobId, action, usage });
  }

  function agentCalls(): { pid: number; cwd: string }[] {
    const calls = join(home.root, 'agent-calls');
    if (!existsSync(calls)) return [];
    return readdirSync(calls).map((pid) => ({
      pid: Number(pid),
      cwd: readFileSync(join(calls, pid, 'cwd'), 'utf8').trim(),
    }));
  }

  beforeAll(async () => {
    home = makeHome();
    prepareAgentHome(home);
    source = prepareSourceCheckout(home);
    app = await startApp(home);
    scope = await waitForWorkspaceScope(app);
    await call('brivet_version_save', {
      scope,
      brivet: { id: CHIEF, kind: 'brivet', systemPrompt: 'You run the workspace.', tools: [{ tool: 'codex' }] },
      expected: '',
      message: 'Workspace Code chief',
    });
    await listenForJobs();
  });

  afterAll(async () => {
    await app?.stop();
    home?.remove();
  });

  it('runs a job from queued to a patch in its own checkout, and returns it again for the same request', async () => {
    const request = await ownerSays('Fix the "build", please.');
    const queued = await submit(request, 'say working on it\nwrite fixed.txt\nreport Fixed the build.\n');
    expect(queued).toMatchObject({
      status: 'queued',
      attempt: 1,
      checkout: null,
      base: null,
      result: null,
      retrySources: [],
    });
    expect(queued).not.toHaveProperty('context');

    const finished = await waitForStatus(queued.id, ['finished', 'failed']);
    expect((await eventsOf(queued.id)).map((job) => job.status)).toEqual(['running', 'finished']);
    expect(finished.result).toBe('Workspace Code produced changes for review.\n\nRunner report\n\nFixed the build.');
    expect(finished.checkout).toMatch(new RegExp(`/chief-jobs/[0-9a-f]{64}/[0-9a-f]{64}/${queued.id}/attempt-1$`));
    expect(finished.base).toBe(git(source, home, 'rev-parse', 'HEAD'));
    expect(readFileSync(join(finished.checkout!, 'fixed.txt'), 'utf8')).toBe('written by the agent\n');
    expect(git(finished.checkout!, home, 'status', '--porcelain')).toBe('?? fixed.txt');
    expect(git(finished.checkout!, home, 'remote')).toBe('');
    expect(git(source, home, 'status', '--porcelain')).toBe('');

    const again = await submit(request, 'write other.txt\n', { task: 'Something else' });
    expect(again).toEqual(finished);
    expect(await call<Job[]>('list_chief_jobs', { scope, conversationId: CONVERSATION })).toEqual([finished]);
  });

  it('cancels a running job with everything its agent started, and retries it from the same base', async () => {
    const request = await ownerSays();
    const job = await submit(request, 'write a.txt\nbackground 60\nsay working\nsleep 60\n');
    await waitForLine(job.id);
    const agent = agentCalls().find((call) => call.cwd.endsWith(`${job.id}/attempt-1`))!;
    const background = Number(readFileSync(join(home.root, 'agent-calls', String(agent.pid), 'background'), 'utf8'));

    const ask = await ownerSays('Stop that job.');
    const cancelling = await control(ask, job.id, 'cancel');
    expect(cancelling).toMatchObject({ ok: true, value: { status: 'cancelling' } });
    const cancelled = await waitForStatus(job.id, ['cancelled', 'failed', 'finished']);
    expect(cancelled.status).toBe('cancelled');
    for (const pid of [agent.pid, background])
      await waitFor(`process ${pid} to end`, () => (isGone(pid) ? true : undefined));

    // The source moves on; the retry starts from the revision of the first attempt.
    git(source, home, 'commit', '-q', '--allow-empty', '-m', 'later');
    const retry = await ownerSays('Try that again.');
    expect(await control(retry, job.id, 'retry')).toEqual({ ok: false, error: 'A usage reservation is required.' });
    const retried = await control(retry, job.id, 'retry', await reserve());
    expect(retried).toMatchObject({
      ok: true,
      value: { status: 'queued', attempt: 2, checkout: null, retrySources: [retry] },
    });
    await waitForStatus(job.id, ['running'], 2);
    await waitForLine(job.id, 2);
    const second = await call<Job>('control_chief_job', {
      ...base(),
      sourceId: retry,
      jobId: job.id,
      action: 'status',
    });
    expect(second.checkout).toMatch(/\/attempt-2$/);
    expect(git(second.checkout!, home, 'rev-parse', 'HEAD')).toBe(cancelled.base);
    expect(existsSync(cancelled.checkout!)).toBe(true);
    await control(retry, job.id, 'cancel');
    await waitForStatus(job.id, ['cancelled'], 2);
  });

  it('stops an attempt at its time limit with the limit sentence', async () => {
    await call('test_chief_job_time_limit', { ms: 700 });
    try {
      const request = await ownerSays();
      const job = await submit(request, 'write a.txt\nsleep 60\n');
      const failed = await waitForStatus(job.id, ['failed', 'finished', 'cancelled']);
      expect(failed.status).toBe('failed');
      expect(failed.result).toBe('Workspace Code reached its 30-minute time limit.');
    } finally {
      await call('test_chief_job_time_limit', { ms: 1_800_000 });
    }
  });

  it("gives a failed attempt's log tail and refuses a linked log", async () => {
    const request = await ownerSays();
    const job = await submit(request, 'warn compiler: error in main.cpp\nexit 1\n');
    const failed = await waitForStatus(job.id, ['failed', 'finished']);
    const logs = await ownerSays('Show me the logs.');
    const args = { ...base(), sourceId: logs, jobId: job.id };
    expect(await call('chief_job_diagnostics', args)).toEqual({
      job: failed,
      stderr: 'compiler: error in main.cpp\n',
      truncated: false,
    });

    const log = `${failed.checkout}.stderr.log`;
    rmSync(log);
    symlinkSync(join(home.root, '.gitconfig'), log);
    expect(await refusal('chief_job_diagnostics', args)).toBe('The job diagnostics file is invalid.');
  });

  it('refuses the 33rd waiting job', async () => {
    const running = await submit(await ownerSays(), 'say working\nsleep 60\n');
    await waitForLine(running.id);
    const waiting: string[] = [];
    for (let i = 0; i < 32; i++) waiting.push((await submit(await ownerSays(), 'write a.txt\n')).id);
    const last = await ownerSays();
    expect(
      await refusal('submit_chief_job', { ...base(), sourceId: last, context: '[]', usage: await reserve() }),
    ).toBe('The Workspace Code queue is full. Try again after a job finishes.');
    const ask = await ownerSays('Cancel them all.');
    for (const id of [...waiting, running.id]) expect((await control(ask, id, 'cancel')).ok).toBe(true);
    await waitForStatus(running.id, ['cancelled']);
  });

  it('answers every check with its sentence', async () => {
    const request = await ownerSays();
    const working = `owner-message-${++messages}`;
    await saveMessage(working, 'Still typing', 'working', messages);
    const submission = async (extra: Record<string, unknown>) =>
      refusal('submit_chief_job', { ...base(), sourceId: request, context: '[]', usage: await reserve(), ...extra });
    expect(await submission({ chiefId: 'c'.repeat(257) })).toBe('Invalid Workspace Code request.');
    expect(await submission({ context: 'c'.repeat(32_769) })).toBe('Invalid Workspace Code request.');
    expect(await submission({ context: '\u0001'.repeat(32_768) })).toBe('Invalid Workspace Code request.');
    expect(await submission({ task: 'é'.repeat(6_001) })).toBe('The resolved coding task is empty or too long.');
    expect(await submission({ model: 'gpt-5 ' })).toBe('Invalid coding model.');
    expect(await submission({ sourceId: working })).toBe('A saved human request in this conversation is required.');
    expect(await submission({ agent: 'claude' })).toBe(
      'The coding tool configuration changed. Reload this Brivet before starting workspace coding.',
    );
    expect(await submission({ usage: { scope, brivetId: 'brivet-someone', requestId: 'r' } })).toBe(
      'The usage reservation belongs to another Brivet or workspace.',
    );
    expect(await submission({ usage: { scope, brivetId: CHIEF, requestId: 'never-reserved' } })).toBe(
      'Missing usage reservation.',
    );
    expect(await submission({ agent: 'gemini' })).toBe(
      'invalid args `agent` for command `submit_chief_job`: unknown variant `gemini`, expected `codex` or `claude`',
    );

    const job = await submit(request, 'write a.txt\n');
    await waitForStatus(job.id, ['finished', 'failed']);
    expect(
      await refusal('control_chief_job', {
        ...base(),
        sourceId: request,
        jobId: job.id.toUpperCase(),
        action: 'status',
      }),
    ).toBe('Invalid Workspace Code job ID.');
    expect(
      await refusal('control_chief_job', {
        ...base(),
        sourceId: request,
        jobId: job.id,
        chiefId: 'brivet-other',
        action: 'status',
      }),
    ).toBe('This Chief of Staff has no such job in this conversation.');
    expect(
      await refusal('control_chief_job', {
        ...base(),
        sourceId: request,
        jobId: job.id,
        action: 'retry',
        usage: await reserve(),
      }),
    ).toBe('Retry is available for failed, interrupted, or cancelled jobs with attempts remaining.');
    expect(
      await refusal('control_chief_job', { ...base(), sourceId: request, jobId: job.id, action: 'pause' }),
    ).toMatch(/^invalid args `action` for command `control_chief_job`: unknown variant `pause`/);

    await call('brivet_version_save', {
      scope,
      brivet: { id: 'brivet-no-tools', kind: 'brivet', systemPrompt: 'No tools.', tools: [], brain: 'codex' },
      expected: '',
      message: 'No tools',
    });
    const other = await ownerSays();
    expect(
      await refusal('submit_chief_job', {
        ...base(),
        chiefId: 'brivet-no-tools',
        sourceId: other,
        context: '[]',
        usage: await reserve('brivet-no-tools'),
      }),
    ).toBe("Enable Codex or Claude in this Brivet's Tools before starting workspace coding.");
  });

  it('leaves a job interrupted after quitting during its attempt, with its agent gone', async () => {
    const request = await ownerSays();
    const job = await submit(request, 'write a.txt\nbackground 60\nsay working\nsleep 60\n');
    await waitForLine(job.id);
    const agent = agentCalls().find((call) => call.cwd.endsWith(`${job.id}/attempt-1`))!;
    const background = Number(readFileSync(join(home.root, 'agent-calls', String(agent.pid), 'background'), 'utf8'));

    await app.stop();
    for (const pid of [agent.pid, background])
      await waitFor(`process ${pid} to end`, () => (isGone(pid) ? true : undefined));
    app = await startApp(home);
    const listed = await call<Job[]>('list_chief_jobs', { scope, conversationId: CONVERSATION });
    expect(listed.find((each) => each.id === job.id)).toMatchObject({
      status: 'interrupted',
      result: 'Brivet restarted before this attempt recorded a result. Review any saved checkout before retrying.',
    });
  });
});
