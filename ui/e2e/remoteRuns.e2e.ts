// Saved remote runs through the bridge: a run started on the loopback SSH host
// (as the workflow agent will start one), followed from the page, through a
// restart of the application, to its end; and a stop from the page that
// reaches the tool's whole process group on the host.
import { createHash, randomUUID } from 'node:crypto';
import { readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { dataDir, invokeInPage, makeHome, startApp, type App, type Home } from './harness';
import { sshdInstalled, startLoopbackSsh, type LoopbackSsh } from './support/loopbackSsh';
import { waitForWorkspaceScope, type WorkspaceScope } from './workspaceScope';

interface RunView {
  runId: string;
  status: string;
  output: string;
  error: string | null;
  connectionError: string | null;
  createdAt: number;
}

const brivetId = 'brivet-remote-runner';
const conversationId = 'channel-remote-work';

function codexSays(text: string): string {
  return `say ${JSON.stringify({ type: 'item.completed', item: { type: 'agent_message', text } })}\n`;
}

function processGone(pid: number): boolean {
  try {
    return readFileSync(`/proc/${pid}/stat`, 'utf8').includes(') Z');
  } catch {
    return true;
  }
}

async function until<T>(what: string, probe: () => Promise<T | undefined>, ms = 45_000): Promise<T> {
  const deadline = Date.now() + ms;
  while (Date.now() < deadline) {
    const value = await probe();
    if (value !== undefined) return value;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error(`waited in vain for ${what}`);
}

describe.skipIf(!sshdInstalled)('remote runs from the page', () => {
  let home: Home;
  let ssh: LoopbackSsh;
  let app: App;
  let scope: WorkspaceScope;

  async function call<T = unknown>(name: string, args: Record<string, unknown>): Promise<T> {
    const answer = await invokeInPage(app.driver, name, args);
    if (!answer.ok) throw new Error(`${name}: ${String(answer.error)}`);
    return answer.value as T;
  }

  async function restart(): Promise<void> {
    await app.stop();
    app = await startApp(home);
  }

  // The saved record on disk, for what the view does not show (the tool's standard error).
  function savedRecord(runId: string): { stderr: string } {
    const scopeName = createHash('sha256').update(JSON.stringify(scope)).digest('hex');
    return JSON.parse(readFileSync(join(dataDir(home), 'remote-runs', scopeName, `${runId}.json`), 'utf8'));
  }

  function agentCalls(): string[] {
    try {
      return readdirSync(join(home.root, 'remote', 'agent-calls'));
    } catch {
      return [];
    }
  }

  async function pollUntil(runId: string, done: (run: RunView) => boolean): Promise<RunView> {
    return until(`run ${runId}`, async () => {
      const run = await call<RunView>('remote_run_poll', { scope, runId });
      return done(run) ? run : undefined;
    });
  }

  // A request in the conversation and the Brivet's reply that will carry the result.
  async function conversation(): Promise<Record<string, string>> {
    const at = new Date().toISOString();
    const request = randomUUID();
    const reply = randomUUID();
    for (const message of [
      { id: request, senderId: scope.userId, body: 'Fix the failing test on the build box.', role: 'user' },
      { id: reply, senderId: brivetId, body: 'On it.', role: 'assistant', replyToMessageId: request },
    ]) {
      await call('chat_history_append', {
        scope,
        event: {
          version: 1,
          eventId: randomUUID(),
          threadId: conversationId,
          occurredAt: at,
          kind: 'message.upsert',
          message: { ...message, conversationId, createdAt: at, status: 'sent' },
        },
      });
    }
    return { conversationId, sourceMessageId: request, responseMessageId: reply };
  }

  function start(runId: string, prompt: string, remoteContext: Record<string, string>): Promise<RunView> {
    return call<RunView>('test_start_remote_run', { scope, brivetId, runId, agent: 'codex', prompt, remoteContext });
  }

  beforeAll(async () => {
    home = makeHome();
    ssh = await startLoopbackSsh(home);
    app = await startApp(home);
    scope = await waitForWorkspaceScope(app);
    // A Brivet with Codex as its coding tool, working in the repository on the SSH host.
    await call('brivet_version_save', {
      scope,
      brivet: { id: brivetId, kind: 'brivet', systemPrompt: 'You fix code.', tools: [{ tool: 'codex' }] },
      expected: '',
      message: 'Create',
    });
    const granted = await call<{ brivets: Record<string, { directories: { id: string }[] }> }>('change_projects', {
      scope,
      change: {
        kind: 'addRemoteDirectory',
        owner: { kind: 'brivet', id: brivetId },
        host: ssh.alias,
        path: ssh.repository,
      },
    });
    const directoryId = granted.brivets[brivetId]!.directories[0]!.id;
    await call('change_projects', { scope, change: { kind: 'setWorkingDirectory', brivetId, directoryId } });
  });

  afterAll(async () => {
    await app?.stop();
    ssh?.stop();
    home?.remove();
  });

  it('follows a run through a restart of the application to its end, every line once', async () => {
    const runId = `workflow-${randomUUID()}`;
    const context = await conversation();
    // The tool on the host waits for this file before its second line.
    const goOn = join(home.root, 'remote', `go-on-${runId}`);
    const prompt = `warn first\nwait ${goOn}\nwarn second\n${codexSays('Fixed on the host.')}`;
    const started = await start(runId, prompt, context);
    expect(started).toMatchObject({ runId, status: 'starting', host: 'loopback-host', path: ssh.repository });
    // The same start again is the same run; another request under its id is refused.
    expect((await start(runId, prompt, context)).runId).toBe(runId);
    expect(
      await invokeInPage(app.driver, 'test_start_remote_run', {
        scope,
        brivetId,
        runId,
        agent: 'codex',
        prompt: 'say something else\n',
        remoteContext: context,
      }),
    ).toEqual({ ok: false, error: 'This remote run ID already belongs to a different request.' });

    await until('the first line', async () => (savedRecord(runId).stderr === '\nfirst' ? true : undefined));
    // The application goes away while the tool works on the host.
    await restart();
    const listed = await call<RunView[]>('remote_runs_list', { scope, conversationId });
    expect(listed.map((run) => [run.runId, run.status])).toEqual([[runId, 'running']]);
    writeFileSync(goOn, '');

    const finished = await pollUntil(runId, (run) => run.status !== 'running' && run.status !== 'starting');
    expect(finished).toMatchObject({ status: 'completed', output: 'Fixed on the host.', error: null });
    expect(savedRecord(runId).stderr).toBe('\nfirst\nsecond');
    expect(agentCalls()).toHaveLength(1);
  });

  it('stops a run on its host from the page, and after a restart it reads cancelled', async () => {
    const runId = `workflow-${randomUUID()}`;
    const before = new Set(agentCalls());
    await start(runId, 'say started\nbackground 60\nsleep 60\n', await conversation());
    await pollUntil(runId, (run) => run.status === 'running');
    const toolCall = await until('the tool on the host', async () => agentCalls().find((name) => !before.has(name)));
    const background = await until('its background process', async () => {
      try {
        return Number(readFileSync(join(home.root, 'remote', 'agent-calls', toolCall, 'background'), 'utf8'));
      } catch {
        return undefined;
      }
    });

    // The stop a conversation's "Stop reply" sends: cancel_agent finds the run this launch has touched.
    expect(await invokeInPage(app.driver, 'cancel_agent', { runId })).toEqual({ ok: true, value: null });
    await pollUntil(runId, (run) => run.status === 'cancelled');
    await until('the tool to end', async () => (processGone(Number(toolCall)) ? true : undefined));
    await until('its background process to end', async () => (processGone(background) ? true : undefined));

    await restart();
    expect(await call<RunView>('remote_run_poll', { scope, runId })).toMatchObject({ status: 'cancelled' });
    // A stop of a run of another workspace is refused and changes nothing.
    expect(
      await invokeInPage(app.driver, 'remote_run_cancel', { scope: { ...scope, userId: 'someone-else' }, runId }),
    ).toEqual({ ok: false, error: 'The saved remote run is unavailable.' });
  });
});
