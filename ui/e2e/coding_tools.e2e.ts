// A Brivet's coding tools in the conversation view of the running window: the
// hosted-chat stand-in scripts the Brivet's "@codex …" call, the fake `codex`
// and `claude` first on the search path do the work, and the view shows the
// run and then the reply. Also the models the installed tool lists, a
// command-line soul, a legacy brain, a stop while the tool works (one stop
// request each), and a run on the loopback SSH host across a restart, whose
// result the Brivet then explains once.
import { chmodSync, existsSync, readFileSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { until as untilElement, type WebDriver, type WebElement } from 'selenium-webdriver';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { invokeInPage, makeHome, photographBothModes, seedModelRoutes, startApp, type App, type Home } from './harness';
import { startHostedChat, streamedReply, type HostedChat } from './standIns/hostedChat';
import { INSTALLED_CODEX_MODEL, prepareAgentHome, writeCodexModelsCache } from './support/agentHome';
import { clickFresh, openGeneral, send, storedScope, untilSettled, type Scope } from './support/conversationPage';
import { sshdInstalled, startLoopbackSsh, type LoopbackSsh } from './support/loopbackSsh';

const ROUTE = 'openai/gpt-5';
const BRIVET = 'brivet-persephone';

const codexSays = (text: string) =>
  `say ${JSON.stringify({ type: 'item.completed', item: { type: 'agent_message', text } })}`;

async function until<T>(what: string, probe: () => Promise<T | undefined> | T | undefined, ms = 30_000): Promise<T> {
  const deadline = Date.now() + ms;
  while (Date.now() < deadline) {
    const value = await probe();
    if (value !== undefined) return value;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error(`waited in vain for ${what}`);
}

/** Whether the last message the model was sent hands back a coding tool's result. */
const isAfterTool = (body: Record<string, unknown>) => {
  const messages = body.messages as { content: unknown }[];
  return JSON.stringify(messages.at(-1)?.content ?? '').includes('Coding tool result');
};

interface ShownReply {
  id: string;
  status: string;
  text: string;
  /** The saved body: the view folds a tool's output away. */
  body: string;
  pills: string[];
}

/** Where a reply is looked for: Persephone's in the general channel unless said otherwise. */
interface ReplyPlace {
  conversationId: string;
  brivetId: string;
}

const GENERAL: ReplyPlace = { conversationId: 'channel-general', brivetId: BRIVET };

/** The newest reply of the Brivet to the message that reads `text` (and holding `holding`), as drawn. */
async function replyTo(driver: WebDriver, text: string, holding = '', place = GENERAL): Promise<ShownReply | null> {
  return driver.executeAsyncScript<ShownReply | null>(
    `const [text, brivetId, holding, conversationId, done] = arguments;
     window.brivet.conversation(conversationId).then((state) => {
       const sent = state.messages.findLast((message) => message.role === 'user' && message.body.includes(text));
       const reply = sent && state.messages.findLast(
         (message) => message.replyToMessageId === sent.id && message.senderId === brivetId && message.body.includes(holding));
       const article = reply && document.getElementById('message-' + reply.id);
       done(article ? {
         id: reply.id,
         status: article.dataset.status,
         text: article.innerText,
         body: reply.body,
         pills: [...article.querySelectorAll('.task-activity-pills [aria-label]')].map((pill) => pill.getAttribute('aria-label')),
       } : null);
     }, () => done(null));`,
    text,
    place.brivetId,
    holding,
    place.conversationId,
  );
}

/** The "Stop reply" button under a working reply. */
const stopReplyOf = (messageId: string) => ({
  xpath: `//article[@id="message-${messageId}"]//button[normalize-space(.)="Stop reply"]`,
});

/** A command the page sent: its name, the conversation it names, and the message it saves. */
interface SentCommand {
  name: string;
  conversationId?: string;
  runId?: string;
  saved?: { id: string; status: string; error?: string };
}

/**
 * Has the page note every command it sends from now on. The bridge itself is
 * frozen; its message handler is where each call leaves.
 */
async function noteCommands(driver: WebDriver): Promise<void> {
  await driver.executeScript(`
    window.__sentCommands = [];
    // Noted once per page: a second wrapper would note every call twice.
    if (window.__notingCommands) return;
    window.__notingCommands = true;
    const handler = window.webkit.messageHandlers.brivet;
    const post = handler.postMessage.bind(handler);
    handler.postMessage = (text) => {
      try {
        const { cmd, args } = JSON.parse(text);
        const message = args?.event?.message;
        window.__sentCommands.push({
          name: cmd,
          conversationId: args?.conversationId,
          runId: args?.runId,
          saved: message && { id: message.id, status: message.status, error: message.error },
        });
      } catch { /* a piece of a large call */ }
      return post(text);
    };`);
}

const sentCommands = (driver: WebDriver) => driver.executeScript<SentCommand[]>('return window.__sentCommands');

/** The stop requests among the commands the page sent since `noteCommands`. */
const sentStops = async (driver: WebDriver) =>
  (await sentCommands(driver))
    .map((command) => command.name)
    .filter((name) => name === 'cancel_agent' || name === 'remote_run_cancel');

describe('coding tools in a conversation', () => {
  let chat: HostedChat;
  let home: Home;
  let app: App;
  let scope: Scope;
  let ssh: LoopbackSsh | undefined;

  async function call<T = unknown>(name: string, args: Record<string, unknown>): Promise<T> {
    const answer = await invokeInPage(app.driver, name, args);
    if (!answer.ok) throw new Error(`${name}: ${String(answer.error)}`);
    return answer.value as T;
  }

  /** Persephone's record as saved. */
  async function savedPersephone(): Promise<{ tools?: { tool: string; model?: string }[] }> {
    const synced = await call<{ brivet: Record<string, unknown> }[]>('brivet_versions_sync', { scope, brivets: [] });
    return synced.find((entry) => entry.brivet.id === BRIVET)!.brivet;
  }

  /** Saves a Brivet's record with `fields` changed (a field set to undefined is removed). */
  async function saveBrivet(brivetId: string, fields: Record<string, unknown>): Promise<void> {
    const synced = await call<{ brivet: Record<string, unknown>; revision: string }[]>('brivet_versions_sync', {
      scope,
      brivets: [],
    });
    const record = synced.find((entry) => entry.brivet.id === brivetId)!;
    const brivet = JSON.parse(JSON.stringify({ ...record.brivet, ...fields }));
    await call('brivet_version_save', { scope, brivet, expected: record.revision, message: 'Coding tools' });
  }

  const persephone = (fields: Record<string, unknown>) => saveBrivet(BRIVET, fields);

  /**
   * The fake agents' runs so far, oldest first: the tool each was started as and the folder it
   * worked in. A directory lists its entries in no particular order, so they are put in the
   * order their first file was written.
   */
  function agentCalls(root = home.root): { name: string; cwd: string; pid: string }[] {
    const dir = join(root, 'agent-calls');
    if (!existsSync(dir)) return [];
    const recorded = (pid: string) => statSync(join(dir, pid, 'argv'), { bigint: true }).mtimeNs;
    return readdirSync(dir)
      .filter((pid) => existsSync(join(dir, pid, 'name')))
      .sort((first, second) => {
        const [a, b] = [recorded(first), recorded(second)];
        return a < b ? -1 : a > b ? 1 : 0;
      })
      .map((pid) => ({
        pid,
        name: readFileSync(join(dir, pid, 'name'), 'utf8').trim(),
        cwd: existsSync(join(dir, pid, 'cwd')) ? readFileSync(join(dir, pid, 'cwd'), 'utf8').trim() : '',
      }));
  }

  /** The tasks the page saved. */
  async function savedTasks(): Promise<
    { conversationId: string; sourceMessageId: string; status: string; blocker?: string }[]
  > {
    const key = `brivet:tasks:v1:${encodeURIComponent(JSON.stringify([scope.apiOrigin, scope.workspaceId, scope.userId]))}`;
    return JSON.parse(
      (await app.driver.executeScript<string | null>('return localStorage.getItem(arguments[0])', key)) ?? '[]',
    );
  }

  /** Whether a fake agent's process has ended. */
  function isGone(pid: string): boolean {
    try {
      return readFileSync(`/proc/${pid}/stat`, 'utf8').includes(') Z');
    } catch {
      return true;
    }
  }

  beforeAll(async () => {
    chat = await startHostedChat();
    home = makeHome(chat.env);
    prepareAgentHome(home);
    writeCodexModelsCache(home);
    if (sshdInstalled) ssh = await startLoopbackSsh(home);
    seedModelRoutes(home, { openrouter: { 'gpt-5': { provider: 'OpenAI', openrouterId: ROUTE } } });
    app = await startApp(home);
    scope = await storedScope(app.driver);
    await openGeneral(app.driver);
  });

  afterAll(async () => {
    await app?.stop();
    await chat?.close();
    ssh?.stop();
    home?.remove();
  });

  it('offers the models the installed tool lists, and saves the one chosen', async () => {
    const { driver } = app;
    await driver.executeScript('location.hash = arguments[0]', `#/brivets/${BRIVET}`);
    try {
      const picker = await driver.wait(untilElement.elementLocated({ css: '#brivet-tool-codex-model' }), 20_000);
      await driver.executeScript('arguments[0].scrollIntoView({ block: "center" })', picker);
      // A busy window may take a while to draw the page: the list is opened again until it shows.
      let clickedAt = 0;
      const options = await until(
        'the model list',
        async () => {
          const shown = await driver.executeScript<string[]>(
            'return [...document.querySelectorAll("[role=option]")].map((option) => option.textContent)',
          );
          if (shown.length > 1) return shown;
          if (shown.length === 0 && Date.now() - clickedAt > 3_000) {
            clickedAt = Date.now();
            await picker.click().catch(() => undefined);
          }
          return undefined;
        },
        60_000,
      );
      expect(options).toEqual(['Use the tool’s default model', INSTALLED_CODEX_MODEL.name]);
      const installed = await driver.executeScript<WebElement>(
        'return [...document.querySelectorAll("[role=option]")].find((option) => option.textContent.includes("GPT-5.9"))',
      );
      await installed.click();
      await until('the saved choice', async () =>
        (await savedPersephone()).tools?.some((tool) => tool.model === 'gpt-5.9-codex') ? true : undefined,
      );
      await photographBothModes(driver, 'coding-tool-installed-models');

      // The prompt preview names the same installed models the Brivet is told about.
      const preview = await until('the preview’s installed model', () =>
        driver.executeScript<string | undefined>(
          `const details = document.getElementById('brivet-prompt-preview-tool-instructions');
           if (!details?.textContent.includes(arguments[0])) return undefined;
           details.open = true;
           details.scrollIntoView({ block: 'center' });
           return details.textContent;`,
          `"id":"${INSTALLED_CODEX_MODEL.slug}"`,
        ),
      );
      expect(preview).toContain(INSTALLED_CODEX_MODEL.name);
      expect(preview).not.toContain('gpt-5.9-codex-internal');
      await photographBothModes(driver, 'coding-tool-preview-installed-models');
    } finally {
      await openGeneral(driver);
    }
  }, 120_000);

  it('runs "@codex …" in the Brivet’s workspace, shows the run, then the reply', async () => {
    const { driver } = app;
    await persephone({ tools: [{ tool: 'codex' }] });
    const goOn = join(home.root, 'go-on-local');
    chat.answerWhen(ROUTE, isAfterTool, streamedReply('Fixed: the failing test passes now.'));
    chat.answer(ROUTE, streamedReply(`@codex wait ${goOn}\n${codexSays('The date parser now accepts leap days.')}`));
    await send(driver, '@persephone fix the failing test');

    const running = await until('the running tool', async () => {
      const reply = await replyTo(driver, 'fix the failing test');
      return reply?.pills.includes('Running Codex') ? reply : undefined;
    });
    expect(running.status).toBe('working');
    expect(running.text).toContain('Codex · Running');
    await photographBothModes(driver, 'coding-tool-running');
    const [run] = agentCalls();
    expect(run).toMatchObject({ name: 'codex' });
    expect(existsSync(run!.cwd)).toBe(true);

    writeFileSync(goOn, '');
    const answered = await until('the reply', async () => {
      const reply = await replyTo(driver, 'fix the failing test');
      return reply?.status === 'complete' ? reply : undefined;
    });
    expect(answered.body).toContain('The date parser now accepts leap days.');
    expect(answered.text).toContain('Fixed: the failing test passes now.');
    expect(answered.pills).toEqual([]);
    await photographBothModes(driver, 'coding-tool-reply');
    expect(agentCalls()).toHaveLength(1);
  });

  it('stops the tool when the reply is stopped while it works', async () => {
    const { driver } = app;
    await untilSettled(driver);
    const before = agentCalls().length;
    chat.answer(ROUTE, streamedReply('@codex sleep 60'));
    await send(driver, '@persephone run the slow migration');
    await until('the running tool', async () =>
      (await replyTo(driver, 'run the slow migration'))?.pills.includes('Running Codex') ? true : undefined,
    );
    const agent = await until('the agent', () => agentCalls()[before]);
    await noteCommands(driver);
    const stop = await driver.wait(untilElement.elementLocated({ css: 'button[aria-label="Stop reply"]' }), 10_000);
    await stop.click();
    const stopped = await until('the stopped reply', async () => {
      const reply = await replyTo(driver, 'run the slow migration');
      return reply && reply.status !== 'working' ? reply : undefined;
    });
    expect(stopped.text).toContain('Codex · Stopped');
    await until('the agent to end', () => (isGone(agent.pid) ? true : undefined));
    await untilSettled(driver);
    expect(await sentStops(driver)).toEqual(['cancel_agent']);
    await photographBothModes(driver, 'coding-tool-stopped');
  });

  it('answers "Retry reply" on a reply whose tool was stopped', async () => {
    const { driver } = app;
    await untilSettled(driver);
    chat.answer(ROUTE, streamedReply('@codex sleep 60'));
    await send(driver, '@persephone prepare the release branch');
    const running = await until('the running tool', async () => {
      const reply = await replyTo(driver, 'prepare the release branch');
      return reply?.pills.includes('Running Codex') ? reply : undefined;
    });
    await clickFresh(driver, () => driver.findElement(stopReplyOf(running.id)));
    const stopped = await until('the stopped reply', async () => {
      const reply = await replyTo(driver, 'prepare the release branch');
      return reply && reply.status !== 'working' ? reply : undefined;
    });
    expect(stopped.text).toContain('Codex · Stopped');
    await untilSettled(driver);

    const asked = chat.requests.length;
    chat.answer(ROUTE, streamedReply('The release branch is ready for review.'));
    const retry = { xpath: `//article[@id="message-${stopped.id}"]//button[normalize-space(.)="Retry reply"]` };
    await driver.wait(untilElement.elementLocated(retry), 10_000);
    await clickFresh(driver, () => driver.findElement(retry));
    const answered = await until('the answer to the retry', async () => {
      const reply = await replyTo(driver, 'prepare the release branch');
      return reply && reply.id !== stopped.id && reply.status === 'complete' ? reply : undefined;
    });
    expect(answered.text).toContain('The release branch is ready for review.');
    expect(chat.requests.length).toBeGreaterThan(asked);
    await untilSettled(driver);
    // Nothing under the conversation says the retry could not answer.
    expect(
      await driver.executeAsyncScript<string | null>(
        `const done = arguments[0];
         window.brivet.conversation('channel-general').then((state) => done(state.error ?? null));`,
      ),
    ).toBeNull();
    await driver.executeScript(
      'document.getElementById(arguments[0])?.scrollIntoView({ block: "start" })',
      `message-${stopped.id}`,
    );
    await photographBothModes(driver, 'coding-tool-stopped-retried');
  });

  it.each([
    ['a command-line soul', { soul: 'cli:claude', tools: undefined, brain: undefined }, 'claude'],
    ['a legacy brain', { soul: 'gpt-5', tools: undefined, brain: 'codex' }, 'codex'],
  ])('lets %s reply', async (_, fields, agent) => {
    const { driver } = app;
    await untilSettled(driver);
    await persephone(fields);
    const answer = 'The release notes are ready for review.';
    writeFileSync(
      join(home.root, 'agent-script'),
      agent === 'claude' ? `report ${answer}\n` : `${codexSays(answer)}\n`,
    );
    chat.answerWhen(ROUTE, isAfterTool, streamedReply(`Done. ${answer}`));
    chat.answer(ROUTE, streamedReply('{"action":"ask_brain","prompt":"Draft the release notes.","matchedNodeIds":[]}'));
    const before = agentCalls().length;
    await send(driver, `@persephone draft the release notes (${agent})`);
    const reply = await until('the reply', async () => {
      const shown = await replyTo(driver, `draft the release notes (${agent})`);
      return shown?.status === 'complete' ? shown : undefined;
    });
    expect(reply.text).toContain(answer);
    expect(
      agentCalls()
        .slice(before)
        .map((run) => run.name),
    ).toEqual([agent]);
    await photographBothModes(driver, `coding-tool-${agent === 'claude' ? 'cli-soul' : 'legacy-brain'}-reply`);
  });
  describe.skipIf(!sshdInstalled)('on the loopback SSH host', () => {
    beforeAll(async () => {
      await untilSettled(app.driver);
      await persephone({ soul: 'gpt-5', tools: [{ tool: 'codex' }], brain: undefined });
      await workOnLoopbackHost(BRIVET);
    });

    /** Grants the Brivet the host's repository and makes it the folder it works in. */
    async function workOnLoopbackHost(brivetId: string): Promise<void> {
      const granted = await call<{ brivets: Record<string, { directories: { id: string }[] }> }>('change_projects', {
        scope,
        change: {
          kind: 'addRemoteDirectory',
          owner: { kind: 'brivet', id: brivetId },
          host: ssh!.alias,
          path: ssh!.repository,
        },
      });
      const directoryId = granted.brivets[brivetId]!.directories.at(-1)!.id;
      await call('change_projects', { scope, change: { kind: 'setWorkingDirectory', brivetId, directoryId } });
    }

    const remoteCalls = () => agentCalls(join(home.root, 'remote'));

    it('runs the tool there, reattaches after a restart and saves the result once', async () => {
      const goOn = join(home.root, 'go-on-remote');
      const output = 'Fixed on the host: the build is green.';
      chat.answer(ROUTE, streamedReply(`@codex warn started\nwait ${goOn}\n${codexSays(output)}`));
      await send(app.driver, '@persephone fix it on the build box');
      const running = await until('the remote run', async () => {
        const reply = await replyTo(app.driver, 'fix it on the build box');
        return reply?.pills.includes('Running on loopback-host') ? reply : undefined;
      });
      expect(running.status).toBe('working');
      await photographBothModes(app.driver, 'coding-tool-remote-running');
      // Whatever the Brivet is asked next is answered in plain text: no second run.
      chat.answer(ROUTE, streamedReply('The fix ran on the build box and the build is green.'));
      await until('the tool on the host', () => (remoteCalls().length > 0 ? true : undefined));
      expect(remoteCalls().map((run) => [run.name, run.cwd])).toEqual([['codex', ssh!.repository]]);

      // The application goes away while the tool works on the host, and comes back.
      await app.stop();
      app = await startApp(home);
      await openGeneral(app.driver);
      writeFileSync(goOn, '');
      const saved = await until(
        'the result',
        async () => {
          const reply = await replyTo(app.driver, 'fix it on the build box', output);
          return reply?.status === 'complete' ? reply : undefined;
        },
        60_000,
      );
      // No turn of the new page saw the run: the Brivet explains its result in a follow-up reply.
      const followUp = await until(
        'the follow-up reply',
        async () => {
          const reply = await replyTo(app.driver, 'fix it on the build box');
          return reply && reply.id !== saved.id && reply.status === 'complete' ? reply : undefined;
        },
        60_000,
      );
      expect(followUp.id).toMatch(/^remote-.+-followup$/);
      expect(followUp.text).toContain('The fix ran on the build box and the build is green.');
      await untilSettled(app.driver);
      const messages = await app.driver.executeAsyncScript<{ id: string; body: string }[]>(
        `const done = arguments[0];
         window.brivet.conversation('channel-general').then((state) =>
           done(state.messages.map((message) => ({ id: message.id, body: message.body }))));`,
      );
      expect(messages.filter((message) => message.body.includes(output)).map((message) => message.id)).toEqual([
        saved.id,
      ]);
      expect(messages.filter((message) => message.id.endsWith('-followup')).map((message) => message.id)).toEqual([
        followUp.id,
      ]);
      const followUpPrompts = chat.requests.filter((request) =>
        JSON.stringify(request.body).includes('A previously started remote coding tool has finished'),
      );
      expect(followUpPrompts).toHaveLength(1);
      expect(saved.text).toContain('Complete');
      expect(remoteCalls()).toHaveLength(1);
      await photographBothModes(app.driver, 'coding-tool-remote-reply');
    }, 150_000);

    it('shows a reply whose run still works after a restart as running, with its Stop, and stops it on the host', async () => {
      await untilSettled(app.driver);
      const before = remoteCalls().length;
      chat.answer(ROUTE, streamedReply('@codex warn started\nsleep 120'));
      await send(app.driver, '@persephone please run the migration on the server as a dry run');
      await until('the remote run', async () =>
        (await replyTo(app.driver, 'migration on the server'))?.pills.includes('Running on loopback-host')
          ? true
          : undefined,
      );
      const agent = await until('the tool on the host', () => remoteCalls()[before]);
      // What the Brivet says once the stopped run is settled.
      chat.answer(ROUTE, streamedReply('The dry run was stopped on the server before it finished.'));

      // The application goes away while the tool works on the host, and comes back.
      await app.stop();
      app = await startApp(home);
      const { driver } = app;
      await openGeneral(driver);
      const shown = await until(
        'the reattached run',
        async () => {
          const reply = await replyTo(driver, 'migration on the server');
          return reply?.pills.includes('Running on loopback-host') ? reply : undefined;
        },
        60_000,
      );
      // One state: the work goes on, and nothing asks to start it again.
      expect(shown.status).toBe('working');
      expect(shown.text).toContain('Codex · Running');
      expect(shown.text).not.toContain('Interrupted when Brivet closed');
      const article = `//article[@id="message-${shown.id}"]`;
      const buttons = await driver.findElements({ xpath: `${article}//button[normalize-space(.)="Retry reply"]` });
      expect(buttons).toHaveLength(0);
      // Its Stop in the message, in the composer and in the header.
      const stopReply = stopReplyOf(shown.id);
      await driver.wait(untilElement.elementLocated(stopReply), 10_000);
      for (const label of ['Stop reply', 'Stop regular Brivet replies in this conversation']) {
        await driver.wait(untilElement.elementLocated({ css: `button[aria-label="${label}"]` }), 10_000);
      }
      await driver.executeScript(
        'document.getElementById(arguments[0])?.scrollIntoView({ block: "start" })',
        `message-${shown.id}`,
      );
      await photographBothModes(driver, 'coding-tool-remote-after-restart');

      await noteCommands(driver);
      await clickFresh(driver, () => driver.findElement(stopReply));
      const stopped = await until(
        'the stopped run',
        async () => {
          const reply = await replyTo(driver, 'migration on the server', '@codex');
          return reply?.status === 'complete' && reply.text.includes('Codex · Stopped') ? reply : undefined;
        },
        60_000,
      );
      expect(stopped.id).toBe(shown.id);
      await until('the tool on the host to end', () => (isGone(agent.pid) ? true : undefined));
      expect(await sentStops(driver)).toEqual(['remote_run_cancel']);
      await until(
        'the follow-up reply',
        async () => {
          const reply = await replyTo(driver, 'migration on the server');
          return reply && reply.id !== shown.id && reply.status === 'complete' ? reply : undefined;
        },
        60_000,
      );
      await untilSettled(driver);
      // One run of the task on the host, from start to stop.
      expect(remoteCalls()).toHaveLength(before + 1);
      await driver.executeScript(
        'document.getElementById(arguments[0])?.scrollIntoView({ block: "start" })',
        `message-${shown.id}`,
      );
      await photographBothModes(driver, 'coding-tool-remote-after-restart-stopped');
    }, 180_000);

    it('stops the run on its host when the reply is stopped', async () => {
      const { driver } = app;
      await untilSettled(driver);
      const before = remoteCalls().length;
      chat.answer(ROUTE, streamedReply('@codex sleep 60'));
      await send(driver, '@persephone run the long remote job');
      await until('the remote run', async () =>
        (await replyTo(driver, 'run the long remote job'))?.pills.includes('Running on loopback-host')
          ? true
          : undefined,
      );
      const agent = await until('the tool on the host', () => remoteCalls()[before]);
      await noteCommands(driver);
      const stop = await driver.wait(untilElement.elementLocated({ css: 'button[aria-label="Stop reply"]' }), 10_000);
      await stop.click();
      await until('the stopped reply', async () => {
        const reply = await replyTo(driver, 'run the long remote job');
        return reply && reply.status !== 'working' ? reply : undefined;
      });
      const runs = await call<{ status: string; createdAt: number }[]>('remote_runs_list', {
        scope,
        conversationId: 'channel-general',
      });
      const newest = runs.sort((a, b) => b.createdAt - a.createdAt)[0]!;
      expect(['cancelling', 'cancelled']).toContain(newest.status);
      await until('the tool on the host to end', () => (isGone(agent.pid) ? true : undefined));
      await untilSettled(driver);
      expect(await sentStops(driver)).toEqual(['remote_run_cancel']);
    });

    it('ends the turn and blocks the task when a run’s outcome can no longer be confirmed', async () => {
      const { driver } = app;
      const hermes = 'brivet-hermes';
      const dm = `dm-${hermes}`;
      const place = { conversationId: dm, brivetId: hermes };
      await untilSettled(driver);
      await saveBrivet(hermes, { soul: 'gpt-5', tools: [{ tool: 'codex' }] });
      await workOnLoopbackHost(hermes);

      // The owner opens the direct message from the Brivet's page, as a person would.
      await driver.executeScript('location.hash = arguments[0]', `#/brivets/${hermes}`);
      const message = { xpath: '//section[@id="brivet-detail"]//button[normalize-space(.)="Message"]' };
      await driver.wait(untilElement.elementLocated(message), 20_000);
      await clickFresh(driver, () => driver.findElement(message));
      await until('the direct message', async () =>
        (await driver.executeScript('return localStorage.getItem("brivet-ui-conversation")')) === JSON.stringify(dm)
          ? true
          : undefined,
      );
      await driver.wait(untilElement.elementLocated({ css: '#composer-input' }), 10_000);

      const goOn = join(home.root, 'go-on-unconfirmed');
      const before = remoteCalls().length;
      chat.answer(ROUTE, streamedReply(`@codex wait ${goOn}`));
      const asked = chat.requests.length;
      await noteCommands(driver);
      await send(driver, 'Please fix the flaky deploy script on the build box.');
      // The reply's transcript, not the task's note that answers the same request.
      const shownReply = () => replyTo(driver, 'flaky deploy script', '@codex', place);
      await until('the remote run', async () =>
        (await shownReply())?.pills.includes('Running on loopback-host') ? true : undefined,
      );
      const agent = await until('the tool on the host', () => remoteCalls()[before]);
      const [run] = await call<{ runId: string; status: string; responseMessageId: string }[]>('remote_runs_list', {
        scope,
        conversationId: dm,
      });
      expect(run!.status).toBe('running');

      // The host's record of the run turns unusable: its worker refuses storage others may write.
      const job = join(home.root, 'remote/.local/share/brivet/remote-runs/v1', run!.runId);
      chmodSync(job, 0o777);
      try {
        const sentence = 'The remote run outcome is not confirmed. Check the existing run on loopback-host';
        const task = await until(
          'the blocked task',
          async () => (await savedTasks()).find((saved) => saved.conversationId === dm && saved.status === 'blocked'),
          60_000,
        );
        expect(task.blocker).toContain(sentence);
        // The turn ended at once: its reply was saved failed with the sentence.
        const savedReply = async () =>
          (await sentCommands(driver)).flatMap((command) =>
            command.saved?.id === run!.responseMessageId ? [command.saved] : [],
          );
        expect((await savedReply()).find((version) => version.status !== 'working')).toMatchObject({
          status: 'failed',
          error: expect.stringContaining(sentence),
        });
        const receipt = await until(
          'the receipt',
          async () =>
            // WebDriver hands back null for nothing.
            (await driver.executeAsyncScript<{ status: string; reason?: string } | null>(
              `const [conversationId, brivetId, messageId, done] = arguments;
             window.brivet.conversation(conversationId).then((state) => {
               const receipt = state.events.find((receipt) => receipt.messageId === messageId && receipt.brivetId === brivetId);
               done(receipt && !['queued', 'evaluating'].includes(receipt.status) ? receipt : undefined);
             });`,
              dm,
              hermes,
              task.sourceMessageId,
            )) ?? undefined,
        );
        expect(receipt).toMatchObject({ status: 'blocked', reason: expect.stringContaining(sentence) });
        expect(await call('remote_runs_list', { scope, conversationId: dm })).toEqual([
          expect.objectContaining({ runId: run!.runId, status: 'interrupted' }),
        ]);

        // The session then takes the run over and keeps looking at it, since its outcome may
        // still be learnt: the reply, settled, shows the exchange failed with the sentence,
        // and nothing more is written or asked.
        const looks = async () =>
          (await sentCommands(driver)).filter(
            (command) => command.name === 'remote_runs_list' && command.conversationId === dm,
          ).length;
        const reply = await until('the settled reply', async () => {
          const shown = await shownReply();
          return shown?.status === 'complete' ? shown : undefined;
        });
        expect(reply.body).toContain(sentence);
        expect(reply.text).toContain('Codex · Failed');
        expect(reply.pills).toEqual([]);
        const writes = (await savedReply()).length;
        const looked = await looks();
        await until('two more looks at the run', async () => ((await looks()) >= looked + 2 ? true : undefined));
        expect((await savedReply()).length).toBe(writes);
        // One model step for the request, and none after it: no assessment, no second step.
        expect(
          chat.requests.slice(asked).filter((request) => JSON.stringify(request.body).includes('flaky deploy script')),
        ).toHaveLength(1);

        const card = `brivet-task-${encodeURIComponent(JSON.stringify([dm, task.sourceMessageId, hermes]))}`;
        const text = async (id: string) =>
          (await driver.executeScript<string | null>(
            'return document.getElementById(arguments[0])?.textContent ?? null',
            id,
          )) ?? undefined;
        expect(await until('the task card', () => text(`${card}-blocker`))).toContain(sentence);
        expect(await text(`${card}-state`)).toBe('Blocked');
        await driver.executeScript(
          'document.getElementById(arguments[0])?.scrollIntoView({ block: "start" })',
          `message-${reply.id}`,
        );
        await photographBothModes(driver, 'coding-tool-remote-unconfirmed');
      } finally {
        chmodSync(job, 0o700);
        writeFileSync(goOn, '');
      }
      await until('the tool on the host to end', () => (isGone(agent.pid) ? true : undefined));
    }, 150_000);

    it('says a stopped task’s remote run was cancelled once its host confirms it', async () => {
      const { driver } = app;
      const hermes = 'brivet-hermes';
      const dm = `dm-${hermes}`;
      const place = { conversationId: dm, brivetId: hermes };
      await untilSettled(driver, dm);
      const before = remoteCalls().length;
      chat.answer(ROUTE, streamedReply('@codex sleep 120'));
      await send(driver, 'Please run the nightly backup on the build box.');
      const shownReply = () => replyTo(driver, 'nightly backup', '@codex', place);
      const running = await until('the remote run', async () => {
        const reply = await shownReply();
        return reply?.pills.includes('Running on loopback-host') ? reply : undefined;
      });
      const agent = await until('the tool on the host', () => remoteCalls()[before]);
      await clickFresh(driver, () => driver.findElement(stopReplyOf(running.id)));
      await until('the tool on the host to end', () => (isGone(agent.pid) ? true : undefined));
      const requestId = await driver.executeAsyncScript<string>(
        `const [conversationId, done] = arguments;
         window.brivet.conversation(conversationId).then((state) =>
           done(state.messages.findLast((message) => message.role === 'user' && message.body.includes('nightly backup')).id));`,
        dm,
      );
      const task = await until('the stopped task', async () =>
        (await savedTasks()).find((saved) => saved.sourceMessageId === requestId && saved.status === 'stopped'),
      );
      const card = `brivet-task-${encodeURIComponent(JSON.stringify([dm, task.sourceMessageId, hermes]))}`;
      const summary = await until(
        'the confirmed stop on the card',
        async () => {
          const text = await driver.executeScript<string | null>(
            'return document.getElementById(arguments[0])?.textContent ?? null',
            `${card}-summary`,
          );
          return text?.startsWith('Remote run cancelled') ? text : undefined;
        },
        60_000,
      );
      expect(summary).toBe('Remote run cancelled. Saved results are retained.');
      expect(
        await driver.executeScript<string | null>(
          'return document.getElementById(arguments[0])?.textContent ?? null',
          `${card}-state`,
        ),
      ).toBe('Stopped');
      await untilSettled(driver, dm);
      await driver.executeScript('document.getElementById(arguments[0])?.scrollIntoView({ block: "end" })', card);
      await photographBothModes(driver, 'coding-tool-remote-task-stopped');
    }, 150_000);
  });
});
