import { Key, until, type WebDriver } from 'selenium-webdriver';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  GPT_5_ROUTE,
  invokeInPage,
  makeHome,
  photographBothModes,
  saveScreenshot,
  seedModelRoutes,
  startApp,
  type App,
  type Home,
} from './harness';
import { INSTALLED_CODEX_MODEL, installFakeAgents, writeCodexModelsCache } from './support/agentHome';
import { clickFresh } from './support/conversationPage';
import { STAND_IN_OPENROUTER_KEY, startHostedChat, streamedReply, type HostedChat } from './standIns/hostedChat';
import { waitForWorkspaceScope, type WorkspaceScope } from './workspaceScope';

// Creating a Brivet in a conversation with the Chief of Staff, whose soul is
// the loopback chat stand-in. Photographed light and dark.

const buttonNamed = (text: string, within = '') =>
  ({ xpath: `${within}//button[normalize-space(.)="${text}"]` }) as const;

async function clickWhenEnabled(driver: WebDriver, locator: { css: string } | { xpath: string }): Promise<void> {
  const element = await driver.wait(until.elementLocated(locator), 30_000);
  await driver.wait(until.elementIsEnabled(element), 15_000);
  await driver.executeScript('arguments[0].scrollIntoView({ block: "center" })', element);
  await element.click();
}

/** Empties a controlled input the way typing would, then types the text. */
async function replaceText(driver: WebDriver, selector: string, text: string): Promise<void> {
  const input = await driver.findElement({ css: selector });
  await driver.executeScript(
    `const input = arguments[0];
     Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, '');
     input.dispatchEvent(new Event('input', { bubbles: true }));`,
    input,
  );
  await input.sendKeys(text);
}

const storedBrivets = (driver: WebDriver) =>
  driver.executeScript<{ id: string; handle: string; displayName: string; soul: string }[]>(
    'return JSON.parse(localStorage.getItem("brivet.workspace.local.v1")).state.brivets',
  );

describe('the creator conversation', () => {
  let home: Home;
  let app: App;
  let chat: HostedChat;
  let scope: WorkspaceScope;

  beforeAll(async () => {
    // The model services answer too: the avatar step lists image models and generates one.
    chat = await startHostedChat({ openRouterKeys: [STAND_IN_OPENROUTER_KEY], featherlessKeys: [] });
    home = makeHome(chat.env);
    // An installed Codex, whose models the form's tool list offers.
    installFakeAgents(home);
    writeCodexModelsCache(home);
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

  it('hands a setup question over to Brivet Creator, creates the Brivet from the form, then offers its avatar', async () => {
    const { driver } = app;
    await clickWhenEnabled(driver, { css: 'button[aria-label="Create a brivet with Chief of Staff"]' });
    await driver.wait(until.elementLocated({ css: '#setup-namer-confirm' }), 20_000);

    // Skipping the proposal lets the chief ask a plain setup question of its own.
    const question = {
      action: 'agent_setup',
      body: 'What should the new brivet focus on?',
      widget: { kind: 'question' },
    };
    chat.answer('openai/gpt-5', streamedReply(JSON.stringify(question)));
    await clickWhenEnabled(driver, buttonNamed('Skip', '//section[@aria-labelledby="setup-namer-title"]'));
    const actions = '//*[@role="group"][@aria-label="Setup question actions"]';
    await driver.wait(until.elementLocated(buttonNamed('Use Brivet Creator from here', actions)), 30_000);

    // No draft on that question: the chief's soul extracts what the interview settled.
    const extracted = {
      name: 'Nova Reed',
      handle: 'novareed',
      systemPrompt: 'Track competitor launches and summarise them every Friday.',
    };
    chat.answerWhen(
      'openai/gpt-5',
      (body) => JSON.stringify(body.messages).includes('Extract confirmed details'),
      streamedReply('```json\n' + JSON.stringify(extracted) + '\n```'),
    );
    await clickWhenEnabled(driver, buttonNamed('Use Brivet Creator from here', actions));
    const name = await driver.wait(until.elementLocated({ css: '#brivet-creator-name' }), 60_000);
    expect(await name.getAttribute('value')).toBe('Nova Reed');
    expect(await driver.findElement({ css: '#brivet-creator-handle' }).getAttribute('value')).toBe('novareed');
    expect(await driver.findElement({ css: '#brivet-creator-instructions' }).getAttribute('value')).toBe(
      extracted.systemPrompt,
    );
    const extraction = chat.requests.find((request) =>
      JSON.stringify(request.body).includes('Extract confirmed details'),
    );
    expect(JSON.stringify(extraction?.body)).toContain('What should the new brivet focus on?');
    await photographBothModes(driver, 'creator-form');

    // The new Brivet's tools list the models the installed Codex names, hidden ones left out.
    const toggleCodex = async () => {
      await driver.wait(until.elementLocated({ css: '#brivet-creator-tool-codex' }), 30_000);
      await driver.executeScript(
        `const box = document.getElementById('brivet-creator-tool-codex');
         const input = box.tagName === 'INPUT' ? box : box.querySelector('input');
         input.scrollIntoView({ block: 'center' });
         input.click();`,
      );
    };
    await toggleCodex();
    const picker = await driver.wait(until.elementLocated({ css: '#brivet-creator-tool-codex-model' }), 20_000);
    await driver.executeScript('arguments[0].scrollIntoView({ block: "center" })', picker);
    const optionTexts = () =>
      driver.executeScript<string[]>(
        'return [...document.querySelectorAll("[role=option]")].map((option) => option.textContent)',
      );
    await driver.wait(async () => {
      if ((await optionTexts()).length === 0) await picker.click().catch(() => undefined);
      return (await optionTexts()).includes(INSTALLED_CODEX_MODEL.name);
    }, 30_000);
    expect(await optionTexts()).not.toContain('Internal');
    await photographBothModes(driver, 'creator-form-installed-models');
    // Photographing closed the list; the tool goes off again for the rest of the form.
    await toggleCodex();

    // A reserved handle holds creation back with the sentence the form shows.
    await replaceText(driver, '#brivet-creator-handle', 'here');
    const errors = await driver.wait(until.elementLocated({ css: '#brivet-creator-errors' }), 10_000);
    expect(await errors.getText()).toContain('@here is reserved for channel mentions. Choose another handle.');
    expect(await driver.findElement({ css: '#brivet-creator-create' }).isEnabled()).toBe(false);
    await replaceText(driver, '#brivet-creator-handle', 'novareed');

    // The form's usage limits: its own labels, and letters refused rather than read as "Unlimited".
    await clickWhenEnabled(driver, { css: '#brivet-creator-advanced' });
    const requestLimit = await driver.wait(until.elementLocated({ css: '#brivet-usage-maxTokensPerRequest' }), 10_000);
    expect(
      await driver.executeScript<string>(
        'return document.querySelector(\'label[for="brivet-usage-maxTokensPerRequest"]\')?.textContent ?? ""',
      ),
    ).toBe('Tokens per request');
    await requestLimit.sendKeys('abc');
    const limitError = await driver.wait(until.elementLocated({ css: '#brivet-creator-errors' }), 10_000);
    expect(await limitError.getText()).toContain('Usage limits are whole numbers from 0 to 1,000,000,000,000.');
    expect(await driver.findElement({ css: '#brivet-creator-create' }).isEnabled()).toBe(false);
    await requestLimit.sendKeys(Key.BACK_SPACE, Key.BACK_SPACE, Key.BACK_SPACE);

    await clickWhenEnabled(driver, { css: '#brivet-creator-create' });
    const created = await driver.wait(
      async () => (await storedBrivets(driver)).find((brivet) => brivet.handle === 'novareed'),
      30_000,
    );
    expect(created?.id).toMatch(/^brivet-request-creator-.+/);
    expect(created?.displayName).toBe('Nova Reed');
    const history = await invokeInPage(driver, 'brivet_version_history', { scope, id: created!.id });
    expect((history.value as unknown[]).length).toBeGreaterThan(0);
    await driver.wait(until.stalenessOf(name), 10_000);

    // The chief offers the avatar step for the new Brivet.
    const title = await driver.wait(until.elementLocated({ css: '#setup-avatar-title' }), 30_000);
    expect(await title.getText()).toBe('Give Nova Reed an avatar');
    expect(await driver.findElement({ css: '#setup-avatar-prompt' }).getAttribute('value')).toContain(
      'profile avatar for Nova Reed',
    );
    await clickWhenEnabled(driver, { css: '#setup-avatar-models' });
    await driver.wait(until.elementLocated({ css: '#setup-avatar-model' }), 30_000);
    await clickWhenEnabled(driver, { css: '#setup-avatar-generate' });
    await driver.wait(until.elementLocated({ css: '#setup-avatar-preview' }), 30_000);
    expect(
      chat.serviceRequests.some((request) => request.path.startsWith('/api/v1/images') && request.method === 'POST'),
    ).toBe(true);
    await photographBothModes(driver, 'creator-avatar');
    await clickWhenEnabled(driver, { css: '#setup-avatar-use' });
    await driver.wait(
      until.elementLocated({
        xpath: `//article[.//div[contains(@class,"markdown-body")][contains(normalize-space(.), "I've saved Nova Reed's avatar.")]]`,
      }),
      30_000,
    );
    // The kept image is the Brivet's avatar in the profile store.
    const avatar = await driver.executeAsyncScript<unknown>(
      `const [id, done] = arguments;
       const open = indexedDB.open('brivet-profiles');
       open.onsuccess = () => {
         const store = open.result.transaction('profiles').objectStore('profiles');
         const keys = store.getAllKeys();
         const values = store.getAll();
         values.onsuccess = () => {
           const index = keys.result.findIndex((key) => String(key).includes(id));
           done(index === -1 ? null : values.result[index].avatarMedia ?? null);
         };
       };
       open.onerror = () => done(null);`,
      created!.id,
    );
    expect(avatar).not.toBeNull();

    // From the avatar question on, the new Brivet's name links to its detail page.
    const detail = `#/brivets/${encodeURIComponent(created!.id)}`;
    const findLink = () =>
      driver.findElement({
        xpath: `//article[.//div[contains(@class,"markdown-body")][contains(normalize-space(.), "I've saved Nova Reed's avatar.")]]//a[contains(@class,"chat-reference")][normalize-space(.)="Nova Reed"]`,
      });
    expect(await (await findLink()).getAttribute('href')).toContain(detail);
    // The list may still be settling at its bottom: the link is found again and
    // clicked once nothing lies over it.
    await clickFresh(driver, async () => {
      const link = await findLink();
      await driver.executeScript('arguments[0].scrollIntoView({ block: "center" })', link);
      return link;
    });
    await driver.wait(async () => (await driver.getCurrentUrl()).endsWith(detail), 10_000, 'the detail page');

    // The chosen avatar shows at once on the profile card and in the directory.
    const shownAvatar = (within: string, text: string) =>
      driver.wait(
        async () =>
          driver.executeScript<boolean>(
            `const holder = [...document.querySelectorAll(arguments[0])].find((element) => element.textContent.includes(arguments[1]));
             const image = holder?.querySelector('img');
             return !!image && image.complete && image.naturalWidth > 0`,
            within,
            text,
          ),
        15_000,
        `an avatar image in ${within}`,
      );
    await shownAvatar('#brivet-avatar-button', '');
    await photographBothModes(driver, 'creator-new-brivet-profile');
    await driver.executeScript('window.location.hash = "#/brivets"');
    await driver.wait(until.elementLocated({ xpath: '//*[normalize-space(.)="Nova Reed"]' }), 20_000);
    await shownAvatar('ul[aria-label="Brivets"] li', 'Nova Reed');
    await photographBothModes(driver, 'brivets-directory-avatars');
  }, 120_000);
});
