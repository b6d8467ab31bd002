// A Brivet's behavior tree in the real window, against the loopback stand-in
// of the hosted chat services. A tree set over the command socket asks no
// model, shows in the prompt preview, and reaches the next reply's request
// and its saved trace as text. A change of the Brivet's working style asks
// its soul to reconcile the tree: a failing soul saves nothing and says why,
// and "Retry" commits the soul's patch. A usage-only change asks nothing.
import { until, type WebDriver, type WebElement } from 'selenium-webdriver';
import { describe, expect, it } from 'vitest';
import { GPT_5_ROUTE, invokeInPage, photographBothModes, seedModelRoutes } from './harness';
import { failWith, streamedReply } from './standIns/hostedChat';
import { cliRequestOnceServed } from './support/cliClient';
import {
  chooseMenuItem,
  clickFresh,
  messageArticle,
  openGeneral,
  script,
  send,
  untilFresh,
} from './support/conversationPage';
import { useSocketWorkspace } from './support/socketWorkspace';

const BRIVET = 'brivet-persephone';
const ROUTE = 'openai/gpt-5';
const PREFIX = 'Could not reconcile the behavior tree. Settings were not saved. ';

const at = (x: number, y: number) => ({ x, y });
const TREE = {
  version: 1,
  nodes: [
    { id: 'deploy-help', kind: 'scenario', text: 'Someone asks for help with a deploy', position: at(0, 0) },
    { id: 'prod-down', kind: 'decision', text: 'Is production down?', position: at(280, 0) },
    { id: 'take-it', kind: 'response', text: 'Say you are on it and start right away', position: at(560, -80) },
    { id: 'offer', kind: 'response', text: 'Offer to take it on and ask when it is needed', position: at(560, 80) },
  ],
  edges: [
    { id: 'e1', source: 'deploy-help', target: 'prod-down' },
    { id: 'e2', source: 'prod-down', target: 'take-it', branch: 'yes' },
    { id: 'e3', source: 'prod-down', target: 'offer', branch: 'no' },
  ],
};
const DECISION_LINE =
  'S2 decide whether Is production down? → Yes → respond: Say you are on it and start right away; No → respond: Offer to take it on and ask when it is needed';
const OBSERVING = 'Say who should take it and do not start the work yourself';
const PATCH = JSON.stringify({
  operations: [
    {
      op: 'update_node',
      id: 'take-it',
      changes: { text: OBSERVING },
      reason: 'The working style is now Observe, so the Brivet no longer starts work itself.',
    },
  ],
});

const isReconciliation = (body: Record<string, unknown>) =>
  JSON.stringify(body.messages).includes('You reconcile Brivet settings with behavior trees.');

function located(driver: WebDriver, selector: string, timeout = 15_000): Promise<WebElement> {
  return driver.wait(until.elementLocated({ css: selector }), timeout);
}

const textOf = (driver: WebDriver, selector: string) =>
  script<string>(driver, 'return document.querySelector(arguments[0])?.textContent ?? ""', selector);

describe('a Brivet’s behavior tree', () => {
  const world = useSocketWorkspace({
    seed: (home) => seedModelRoutes(home, { openrouter: GPT_5_ROUTE }),
    failureScreenshot: 'debug-behavior-tree.png',
  });

  const committed = async () => {
    const synced = await invokeInPage(world.app.driver, 'brivet_versions_sync', { scope: world.scope, brivets: [] });
    return (synced.value as { brivet: Record<string, unknown> }[]).find((entry) => entry.brivet.id === BRIVET)!.brivet;
  };
  const versionCount = async () =>
    (
      (await invokeInPage(world.app.driver, 'brivet_version_history', { scope: world.scope, id: BRIVET }))
        .value as unknown[]
    ).length;

  async function openProfile(): Promise<void> {
    await script(world.app.driver, 'location.hash = arguments[0]', `#/brivets/${BRIVET}`);
    await located(world.app.driver, '#brivet-usage', 20_000);
  }

  it('is set over the socket without asking a model, and reaches the next reply and its trace as text', async () => {
    const { driver } = world.app;
    const set = await cliRequestOnceServed({ command: 'behavior.set', brivet: '@persephone', workflow: TREE });
    expect(set).toMatchObject({ ok: true, result: { saved: true, brivetId: BRIVET, workflow: TREE } });
    expect(world.chat.requests).toHaveLength(0);

    await openGeneral(driver);
    world.chat.answer(ROUTE, streamedReply('On it: checking the failed deploy now.', { pieces: 2 }));
    await send(driver, '@persephone the production deploy failed, can you help?');
    const request = await world.chat.waitForRequest((received) => received.model === ROUTE);
    const system = (request.body.messages as { role: string; content: string }[])[0]!;
    expect(system.role).toBe('system');
    expect(system.content).toContain('\n\nScenario guidance (evaluate root scenarios independently;');
    expect(system.content).toContain(
      `S1 when Someone asks for help with a deploy → also evaluate S2\n${DECISION_LINE}`,
    );
    expect(system.content).toContain('"id":"take-it","kind":"response"');

    await untilFresh(async () =>
      chooseMenuItem(driver, await messageArticle(driver, 'checking the failed deploy'), 'Trace'),
    );
    const dialog = 'section[role="dialog"]';
    await driver.wait(async () => (await textOf(driver, dialog)).includes('Request 1 · OpenRouter · gpt-5'), 10_000);
    expect(await textOf(driver, dialog)).toContain(DECISION_LINE);
    await (
      await driver.findElement({ xpath: '//section[@role="dialog"]//button[normalize-space(.)="Close"]' })
    ).click();
    await driver.wait(async () => (await driver.findElements({ css: dialog })).length === 0, 5_000);

    await openProfile();
    await driver.wait(async () => (await textOf(driver, '#brivet-prompt-preview')).includes(DECISION_LINE), 10_000);
    await script(
      driver,
      `[...document.querySelectorAll('#brivet-prompt-preview pre')]
         .find((text) => text.textContent.startsWith('Scenario guidance'))
         .scrollIntoView({ block: 'center' })`,
    );
    await photographBothModes(driver, 'behavior-tree-prompt-preview');
  });

  it('reconciles a change of working style through the soul, and saves nothing while the soul fails', async () => {
    const { driver } = world.app;
    const versions = await versionCount();
    world.chat.answerWhen(ROUTE, isReconciliation, failWith(500));
    const asked = world.chat.requests.length;
    await clickFresh(driver, () => located(driver, '#brivet-identity-autonomy'));
    await clickFresh(driver, () => driver.findElement({ xpath: '//*[@role="option"][normalize-space(.)="Observe"]' }));

    const error = await located(driver, '#brivet-identity-save-status-error', 30_000);
    expect(await error.getText()).toBe(
      `${PREFIX}The soul model gpt-5 failed: OpenRouter is temporarily unavailable. Try again shortly.`,
    );
    expect(await textOf(driver, '#brivet-identity-save-status')).toBe('Could not save');
    const reconciliation = world.chat.requests.slice(asked).filter((received) => isReconciliation(received.body));
    expect(reconciliation.length).toBeGreaterThan(0);
    const prompt = (reconciliation[0]!.body.messages as { content: string }[])[1]!.content;
    expect(prompt).toContain('Changed settings (data): ["autonomy"]');
    expect(await versionCount()).toBe(versions);
    expect(await committed()).toMatchObject({ autonomy: 'act', workflow: TREE });
    await script(driver, 'document.getElementById("brivet-identity").scrollIntoView({ block: "start" })');
    await photographBothModes(driver, 'behavior-tree-reconciliation-failed');

    world.chat.answerWhen(ROUTE, isReconciliation, streamedReply(PATCH, { pieces: 3 }));
    await clickFresh(driver, () =>
      error.findElement({ xpath: './following-sibling::button[normalize-space(.)="Retry"]' }),
    );
    await driver.wait(async () => (await textOf(driver, '#brivet-identity-save-status')) === 'Saved', 30_000);
    const saved = await committed();
    expect(saved.autonomy).toBe('observe');
    expect((saved.workflow as typeof TREE).nodes.find((node) => node.id === 'take-it')!.text).toBe(OBSERVING);
    expect(await versionCount()).toBe(versions + 1);
    await driver.wait(async () => (await textOf(driver, '#brivet-prompt-preview')).includes(OBSERVING), 10_000);
  });

  it('saves a usage-only change without asking a model', async () => {
    const { driver } = world.app;
    const asked = world.chat.requests.length;
    const versions = await versionCount();
    const field = await located(driver, '#brivet-usage-maxTokens');
    await clickFresh(driver, async () => field);
    await field.sendKeys('500000');
    // A typist's partial number may be saved on the way: each save is a version, none asks a model.
    await driver.wait(async () => JSON.stringify((await committed()).usagePolicy) === '{"maxTokens":500000}', 15_000);
    expect(await versionCount()).toBeGreaterThan(versions);
    expect(world.chat.requests.length).toBe(asked);
  });
});
