// Errors outside any conversation reach the Chief of Staff, who explains them
// in the owner's direct message through its own coding agent: in the running
// window, a real uncaught error gets one recovery, and the browser's notice
// that resize notifications wait for the next frame (which lists that measure
// their rows raise while a reply streams in) gets none.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { By, until } from 'selenium-webdriver';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { consoleCall, invokeInPage, makeHome, photographBothModes, startApp, type App, type Home } from './harness';
import { waitForWorkspaceScope, type WorkspaceScope } from './workspaceScope';
import { prepareAgentHome } from './support/agentHome';

interface Shown {
  id: string;
  status: string;
  body: string;
  runtimeEventId?: string;
}

interface RuntimeEvent {
  id: string;
  type: string;
  conversationId: string;
  category?: string;
  summary?: string;
  parentEventId?: string | null;
}

const codexSays = (text: string) =>
  `say ${JSON.stringify({ type: 'item.completed', item: { type: 'agent_message', text } })}`;

describe('runtime errors reported to the Chief of Staff', () => {
  let home: Home;
  let app: App;
  let dm: string;
  let scope: WorkspaceScope;

  beforeAll(async () => {
    home = makeHome();
    prepareAgentHome(home);
    // What the Chief's own Codex says when it is asked to explain a failure.
    writeFileSync(join(home.root, 'agent-script'), `${codexSays('The launch checklist could not be read.')}\n`);
    app = await startApp(home);
    scope = await waitForWorkspaceScope(app);
    const chief = await app.driver.wait(
      () =>
        app.driver.executeScript<string | null>(
          'return JSON.parse(localStorage.getItem("brivet.workspace.local.v1") ?? "null")?.state.workspace.chiefOfStaffId ?? null',
        ),
      20_000,
    );
    dm = await consoleCall<string>(app.driver, 'openDirectMessage', chief);
    const card = await app.driver.wait(until.elementLocated(By.id(`sidebar-conversation-${dm}`)), 20_000);
    await card.click();
    await app.driver.wait(until.elementLocated(By.id('composer-input')), 10_000);
  });

  afterAll(async () => {
    await app?.stop();
    home?.remove();
  });

  const shown = async () => (await consoleCall<{ messages: Shown[] }>(app.driver, 'conversation', dm)).messages;

  it('explains a real failure once, and takes the browser’s resize notice for none', async () => {
    const { driver } = app;
    // A resize observer that changes what it observes: the browser reports
    // the notifications it holds for the next frame, frame after frame.
    await driver.executeScript(`
      const box = document.createElement('div');
      box.style.cssText = 'position: fixed; left: 0; top: 0; height: 1px; width: 1px';
      document.body.appendChild(box);
      const observer = new ResizeObserver(() => { box.style.width = box.offsetWidth + 1 + 'px'; });
      observer.observe(box);
      window.__resizeLoop = 'running';
      setTimeout(() => { observer.disconnect(); box.remove(); window.__resizeLoop = 'over'; }, 1500);
    `);
    await driver.wait(async () => (await driver.executeScript('return window.__resizeLoop')) === 'over', 10_000);
    // A failure of ours, told apart from anything reported before it by its category.
    await driver.executeScript("setTimeout(() => { throw new Error('Reading the launch checklist timed out.'); })");
    const reports = async () =>
      (await invokeInPage(app.driver, 'runtime_events_read', { scope })).value as RuntimeEvent[];
    // Reports run one after the other: once this one is recorded, every earlier one has been.
    await driver.wait(
      async () => (await reports()).some((event) => event.type === 'runtime.error' && event.category === 'timeout'),
      60_000,
    );
    const roots = (await reports()).filter(
      (event) => event.type === 'runtime.error' && !event.parentEventId && event.conversationId === dm,
    );
    expect(roots.map((event) => event.summary)).toEqual(['The model request timed out.']);
    const recovery = (await driver.wait(async () => {
      const recoveries = (await shown()).filter((message) => message.body.includes('· Recovery**'));
      return recoveries.length === 1 && recoveries[0]!.status === 'complete' ? recoveries[0] : undefined;
    }, 60_000))!;
    expect(recovery.runtimeEventId).toBe(roots[0]!.id);
    expect(recovery.body).toContain('**Chief of staff → @codex [default] · Recovery**');
    expect(recovery.body).toContain('The launch checklist could not be read.');
    await driver.executeScript(
      'document.getElementById(arguments[0])?.scrollIntoView({ block: "end" })',
      `message-${recovery.id}`,
    );
    await photographBothModes(driver, 'runtime-error-recovery');
  }, 120_000);
});
