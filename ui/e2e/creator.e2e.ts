import { until } from 'selenium-webdriver';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  GPT_5_ROUTE,
  invokeInPage,
  makeHome,
  saveScreenshot,
  seedModelRoutes,
  startApp,
  type App,
  type Home,
} from './harness';
import { startHostedChat, streamedReply, type HostedChat } from './standIns/hostedChat';
import { waitForWorkspaceScope, type WorkspaceScope } from './workspaceScope';

// Creating a Brivet in a conversation with the Chief of Staff, whose soul is
// the loopback chat stand-in. Photographed light and dark.

describe('the creator conversation', () => {
  let home: Home;
  let app: App;
  let chat: HostedChat;
  let scope: WorkspaceScope;

  beforeAll(async () => {
    chat = await startHostedChat();
    home = makeHome(chat.env);
    seedModelRoutes(home, { openrouter: GPT_5_ROUTE });
    app = await startApp(home);
    scope = await waitForWorkspaceScope(app);
  });

  afterAll(async () => {
    await app?.stop();
    await chat?.close();
    home?.remove();
  });

  const chiefId = () =>
    app.driver.executeScript<string>(
      'return JSON.parse(localStorage.getItem("brivet.workspace.local.v1")).state.workspace.chiefOfStaffId',
    );

  it('proposes a setup card, and creates the Brivet the chief asks for through the command language', async () => {
    const { driver } = app;
    const chief = await chiefId();
    // The seeded chief answers through a coding agent; here it answers through the stand-in.
    const soulSet = await driver.executeAsyncScript<string>(
      `const [id, done] = arguments;
       window.brivet.setSoul(id, "gpt-5").then(() => done("ok"), (error) => done(String(error?.message ?? error)));`,
      chief,
    );
    expect(soulSet).toBe('ok');

    const create = await driver.wait(
      until.elementLocated({ css: 'button[aria-label="Create a brivet with Chief of Staff"]' }),
      20_000,
    );
    await create.click();
    const proposed = await driver.wait(until.elementLocated({ css: '#setup-namer-confirm' }), 20_000);
    await driver.wait(until.elementIsEnabled(proposed), 10_000);
    expect(await driver.findElement({ css: '#setup-namer-title' }).getText()).toBe('Let’s create a new brivet');
    await saveScreenshot(driver, 'creator-setup-card-light.png');
    const inColourMode = async (mode: 'dark' | 'light') => {
      await driver.executeScript(`localStorage.setItem("brivet-theme", "${mode}")`);
      await driver.navigate().refresh();
      await driver.wait(until.elementLocated({ css: '#setup-namer-confirm' }), 20_000);
    };
    await inColourMode('dark');
    expect(await driver.executeScript<string>('return document.documentElement.className')).toBe('dark');
    await saveScreenshot(driver, 'creator-setup-card-dark.png');
    await inColourMode('light');
    const confirm = await driver.findElement({ css: '#setup-namer-confirm' });

    const action = {
      action: 'brivet_cli',
      request: {
        command: 'agents.create',
        config: { name: 'Iris Vale', handle: 'irisvale', systemPrompt: 'Research the launch market.' },
        requestId: 'confirmed',
      },
    };
    chat.answer('openai/gpt-5', streamedReply(JSON.stringify(action)));
    await confirm.click();

    const created = await driver.wait(async () => {
      const brivets = await driver.executeScript<{ id: string; handle: string }[]>(
        'return JSON.parse(localStorage.getItem("brivet.workspace.local.v1")).state.brivets',
      );
      return brivets.find((brivet) => brivet.handle === 'irisvale');
    }, 30_000);
    expect(created?.id).toMatch(/^brivet-request-.+-confirmed$/);
    const history = await invokeInPage(driver, 'brivet_version_history', { scope, id: created!.id });
    expect((history.value as unknown[]).length).toBeGreaterThan(0);

    const [request] = chat.requests;
    expect(JSON.stringify(request?.body)).toContain('Create **');

    await driver.executeScript('window.location.hash = "#/brivets"');
    await driver.wait(until.elementLocated({ xpath: '//*[normalize-space(.)="Iris Vale"]' }), 20_000);
  });
});
