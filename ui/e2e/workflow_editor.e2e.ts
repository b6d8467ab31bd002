// The behavior editor in the real window. A tree with a scenario, a decision
// with Yes and No branches and a linked behavior is built from the toolbar,
// a card's add button and a connection dropped on the empty canvas; the draft
// survives a reload, saves as a version, and goes stale when the socket sets
// another tree meanwhile. With autosave on, an edit saves after a pause and
// asks no model. The chief chat asks a fake `codex`, whose agent message holds
// the proposal; the proposal applies to the draft and undoes.
import { mkdirSync, readFileSync, readdirSync, renameSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Key, Origin, until, type WebDriver, type WebElement } from 'selenium-webdriver';
import { describe, expect, it } from 'vitest';
import { invokeInPage, photographBothModes, type Home } from './harness';
import { prepareAgentHome } from './support/agentHome';
import { cliRequestOnceServed } from './support/cliClient';
import { script } from './support/conversationPage';
import { useSocketWorkspace } from './support/socketWorkspace';
import { untilSteady } from './support/steady';

const BRIVET = 'brivet-persephone';
const PAGE = `#/brivets/${BRIVET}/workflow`;

function located(driver: WebDriver, selector: string, timeout = 15_000): Promise<WebElement> {
  return driver.wait(until.elementLocated({ css: selector }), timeout);
}

const textOf = (driver: WebDriver, selector: string) =>
  script<string>(driver, 'return document.querySelector(arguments[0])?.textContent ?? ""', selector);

const nodeCount = (driver: WebDriver) =>
  script<number>(driver, 'return document.querySelectorAll("#brivet-workflow .react-flow__node").length');

/** The id of the card whose text contains the words. */
function nodeWith(driver: WebDriver, words: string): Promise<string> {
  return driver.wait(
    () =>
      script<string | null>(
        driver,
        `return [...document.querySelectorAll('#brivet-workflow .react-flow__node')]
           .find((node) => node.textContent.includes(arguments[0]))?.dataset.id ?? null`,
        words,
      ),
    10_000,
  ) as Promise<string>;
}

/** Types into the card being edited, then leaves editing with Escape. */
/** The text field of the card being edited, once it has the keyboard. */
async function editingField(driver: WebDriver): Promise<WebElement> {
  await located(driver, '#brivet-workflow .react-flow__node textarea');
  await driver.wait(
    async () => (await driver.switchTo().activeElement()).getTagName().then((tag) => tag === 'textarea'),
    5_000,
  );
  return driver.switchTo().activeElement();
}

async function typeIntoCard(driver: WebDriver, text: string): Promise<void> {
  const area = await editingField(driver);
  await area.sendKeys(text);
  await area.sendKeys(Key.ESCAPE);
  await driver.wait(
    async () => (await driver.findElements({ css: '#brivet-workflow .react-flow__node textarea' })).length === 0,
    5_000,
  );
  // The keyboard stays on the card just edited.
  await driver.wait(
    () => driver.executeScript<boolean>("return !!document.activeElement?.classList.contains('react-flow__node')"),
    5_000,
    'The focus left the card when its editing ended.',
  );
}

async function clickCard(driver: WebDriver, id: string): Promise<void> {
  const label = await centreOf(driver, `#workflow-node-${id} p`);
  await driver
    .actions()
    .move({ origin: Origin.VIEWPORT, x: Math.round(label.x), y: Math.round(label.y) })
    .click()
    .perform();
}

const readCentre = (driver: WebDriver, selector: string) =>
  script<{ x: number; y: number }>(
    driver,
    'const r = document.querySelector(arguments[0]).getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 };',
    selector,
  );

/** The centre of an element once the canvas has stopped panning. */
async function centreOf(driver: WebDriver, selector: string): Promise<{ x: number; y: number }> {
  let last = await readCentre(driver, selector);
  await driver.wait(async () => {
    await new Promise((resolve) => setTimeout(resolve, 120));
    const now = await readCentre(driver, selector);
    const still = now.x === last.x && now.y === last.y;
    last = now;
    return still;
  }, 5_000);
  return last;
}

async function drag(driver: WebDriver, from: { x: number; y: number }, to: { x: number; y: number }) {
  let chain = driver
    .actions()
    .move({ origin: Origin.VIEWPORT, x: Math.round(from.x), y: Math.round(from.y) })
    .press();
  for (let step = 1; step <= 8; step += 1) {
    chain = chain.move({
      origin: Origin.VIEWPORT,
      x: Math.round(from.x + ((to.x - from.x) * step) / 8),
      y: Math.round(from.y + ((to.y - from.y) * step) / 8),
      duration: 40,
    });
  }
  await chain.release().perform();
}

/** Fits the canvas to its cards and waits until the fitted view has stopped moving. */
async function fitView(driver: WebDriver): Promise<void> {
  await (await driver.findElement({ css: '#brivet-workflow .react-flow__controls-fitview' })).click();
  await untilSteady(driver, await driver.findElement({ css: '#brivet-workflow .react-flow__viewport' }));
}

/**
 * Puts a `codex` in front of the fake agent that feeds it the instructions of
 * the HOME's "codex-instructions" before its prompt (which it ignores as prose).
 */
function installScriptedCodex(home: Home): void {
  const bin = join(home.root, '.local/bin');
  mkdirSync(join(home.root, 'agents'));
  renameSync(join(bin, 'codex'), join(home.root, 'agents/codex'));
  writeFileSync(
    join(bin, 'codex'),
    `#!/bin/sh
case "$*" in --version|*--help) exec "$HOME/agents/codex" "$@" ;; esac
{ cat "$HOME/codex-instructions"; cat; } | exec "$HOME/agents/codex" "$@"
`,
    { mode: 0o755 },
  );
}

/** What the fake `codex` prints next: Codex's JSON lines, then its exit status. */
function scriptCodex(home: Home, events: unknown[], exitCode = 0): void {
  const lines = events.map((event) => `say ${JSON.stringify(event)}`);
  writeFileSync(join(home.root, 'codex-instructions'), [...lines, `exit ${exitCode}`, ''].join('\n'));
}

const agentMessage = (text: string) => ({ type: 'item.completed', item: { type: 'agent_message', text } });

/** The prompts the fake agents were given, oldest first. */
function agentPrompts(home: Home): string[] {
  const calls = join(home.root, 'agent-calls');
  return readdirSync(calls)
    .map(Number)
    .sort((a, b) => a - b)
    .map((pid) => readFileSync(join(calls, String(pid), 'stdin'), 'utf8'));
}

describe('the behavior editor', () => {
  const world = useSocketWorkspace({
    seed: (home) => {
      prepareAgentHome(home);
      installScriptedCodex(home);
    },
    failureScreenshot: 'debug-workflow-editor.png',
  });

  const savedWorkflow = async () => {
    const synced = await invokeInPage(world.app.driver, 'brivet_versions_sync', { scope: world.scope, brivets: [] });
    return (synced.value as { brivet: Record<string, unknown> }[]).find((entry) => entry.brivet.id === BRIVET)!.brivet
      .workflow as
      { nodes: { id: string; kind: string; text: string }[]; edges: unknown[]; subflows?: unknown[] } | undefined;
  };

  it('builds a tree by the toolbar, an add button and a dropped connection, keeps the draft, and saves it', async () => {
    const { driver } = world.app;
    await script(driver, 'location.hash = arguments[0]', `#/brivets/${BRIVET}`);
    const edit = { xpath: '//button[normalize-space(.)="Edit behavior tree"]' };
    const button = await driver.wait(until.elementLocated(edit), 20_000);
    await script(driver, 'arguments[0].scrollIntoView({ block: "center" }); arguments[0].click()', button);
    await located(driver, '#workflow-empty');
    expect(await textOf(driver, '#workflow-save-status')).toBe('Up to date');
    expect(await textOf(driver, '#workflow-back')).toBe('Back to Persephone');

    // A scenario from the empty state, a decision under it from the toolbar.
    await (await located(driver, '#workflow-empty button')).click();
    await typeIntoCard(driver, 'Someone asks for help with a deploy');
    const scenario = await nodeWith(driver, 'help with a deploy');
    await (await driver.findElement({ css: '#workflow-add-decision' })).click();
    await typeIntoCard(driver, 'Is production down?');
    const decision = await nodeWith(driver, 'production down');

    // The Yes branch from the card's add button and the menu.
    await clickCard(driver, decision);
    await script(
      driver,
      'document.querySelector(arguments[0]).click()',
      `#workflow-node-${decision} button[aria-label="Add yes branch"]`,
    );
    expect(await textOf(driver, '#workflow-node-menu')).toContain('Add Yes branch');
    await (await located(driver, '#workflow-menu-add-response')).click();
    await typeIntoCard(driver, 'Say you are on it and start right away');

    // The No branch: a connection from the No port dropped on the empty canvas.
    await fitView(driver);
    const noPort = await centreOf(driver, `.react-flow__node[data-id="${decision}"] [data-handleid="no:left"]`);
    // Below the decision, where the fitted view leaves the canvas empty.
    await drag(driver, noPort, { x: noPort.x + 40, y: noPort.y + 150 });
    expect(await textOf(driver, '#workflow-node-menu')).toContain('Add No branch');
    await (await located(driver, '#workflow-menu-add-pointer')).click();
    await (await driver.switchTo().activeElement()).sendKeys(Key.ESCAPE);
    const pointer = await nodeWith(driver, 'New behavior');
    await fitView(driver);

    // Entering the linked behavior, drawing it, and leaving with the changes.
    // A click selects the card; one more on the selected card opens it, which keeps it selected.
    await driver.wait(async () => {
      await clickCard(driver, pointer);
      return (await driver.findElements({ css: `#workflow-edit-pointer-${pointer}` })).length === 1;
    }, 10_000);
    await (await located(driver, `#workflow-edit-pointer-${pointer}`)).click();
    await driver.wait(async () => (await textOf(driver, '#workflow-version')) === 'Editing New behavior', 5_000);
    expect(await nodeCount(driver)).toBe(0);
    await (await located(driver, '#workflow-empty button')).click();
    await typeIntoCard(driver, 'The deploy is for a customer');
    await (await driver.findElement({ css: '#workflow-add-response' })).click();
    await typeIntoCard(driver, 'Ask which customer and when they need it');
    await (await driver.findElement({ css: '#workflow-linked-back' })).click();
    await driver.wait(async () => (await nodeCount(driver)) === 4, 5_000);
    expect(await textOf(driver, '#workflow-save-status')).toBe('Draft · not applied yet');

    // Dragging a card moves it; the draft survives a reload.
    const card = await centreOf(driver, `#workflow-node-${scenario}`);
    await drag(driver, card, { x: card.x, y: card.y + 120 });
    await driver.navigate().refresh();
    await located(driver, `#workflow-node-${pointer}`, 20_000);
    expect(await nodeCount(driver)).toBe(4);
    expect(await textOf(driver, '#workflow-save-status')).toBe('Draft · not applied yet');

    await (await driver.findElement({ css: '#workflow-preview-toggle' })).click();
    const preview = await located(driver, '#workflow-prompt-preview');
    await driver.wait(async () => (await preview.getText()).includes('Is production down?'), 10_000);
    expect(await preview.getText()).toMatch(/[\d,]+ characters included in the effective prompt\./);
    await photographBothModes(driver, 'workflow-editor-draft');

    await (await driver.findElement({ css: '#workflow-save' })).click();
    await driver.wait(
      async () =>
        (await textOf(driver, '#workflow-feedback')) === 'Workflow saved. Future replies will use these instructions.',
      20_000,
    );
    expect(await textOf(driver, '#workflow-save-status')).toBe('Up to date');
    const saved = (await savedWorkflow())!;
    expect(saved.nodes.map((node) => node.kind).sort()).toEqual(['decision', 'pointer', 'response', 'scenario']);
    expect(saved.edges).toHaveLength(3);
    expect(saved.subflows).toMatchObject([
      { name: 'New behavior', nodes: [{ kind: 'scenario' }, { kind: 'response' }] },
    ]);
    expect(world.chat.requests).toHaveLength(0);
    // Some forty window steps: on a loaded machine this runs close to the default minute.
  }, 120_000);

  it('refuses bad input with a sentence and goes stale when the socket sets another tree', async () => {
    const { driver } = world.app;
    const decision = await nodeWith(driver, 'production down');
    // A decision's Yes branch already has its next node: no second one. The
    // prompt is hidden so that the whole tree fits the canvas at a readable zoom.
    await (await driver.findElement({ css: '#workflow-preview-toggle' })).click();
    await driver.wait(async () => (await driver.findElements({ css: '#workflow-prompt-preview' })).length === 0, 5_000);
    await fitView(driver);
    const yesPort = await centreOf(driver, `.react-flow__node[data-id="${decision}"] [data-handleid="yes:right"]`);
    const scenario = await centreOf(driver, `#workflow-node-${await nodeWith(driver, 'help with a deploy')}`);
    await drag(driver, yesPort, scenario);
    const refusal = 'Each decision branch can connect to one next node.';
    await driver
      .wait(async () => (await textOf(driver, '#workflow-feedback')) === refusal, 10_000)
      .catch(() => undefined);
    expect(await textOf(driver, '#workflow-feedback')).toBe(refusal);
    expect(await nodeCount(driver)).toBe(4);

    // Emptying a card's text is a problem the save names.
    await clickCard(driver, decision);
    await clickCard(driver, decision);
    const area = await editingField(driver);
    await area.sendKeys(Key.chord(Key.CONTROL, 'a'), Key.BACK_SPACE, Key.ESCAPE);
    await driver.wait(
      async () => (await textOf(driver, `#workflow-node-${decision}`)).includes('Click again to add instructions…'),
      5_000,
    );
    await (await driver.findElement({ css: '#workflow-save' })).click();
    await driver
      .wait(async () => (await textOf(driver, '#workflow-feedback')).includes('Decision text cannot be empty.'), 10_000)
      .catch(() => undefined);
    expect(await textOf(driver, '#workflow-feedback')).toContain('Decision text cannot be empty.');

    const set = await cliRequestOnceServed({
      command: 'behavior.set',
      brivet: '@persephone',
      workflow: { version: 1, nodes: [], edges: [] },
    });
    expect(set).toMatchObject({ ok: true });
    await driver.wait(
      async () => (await textOf(driver, '#workflow-save-status')) === 'Draft from an earlier version',
      20_000,
    );
    // The save's sentence stays its while, then the stale draft's notice shows.
    await driver.wait(
      async () =>
        (await textOf(driver, '#workflow-feedback')) === 'This draft was started before the saved workflow changed.',
      15_000,
    );
    expect(await (await driver.findElement({ css: '#workflow-save' })).isEnabled()).toBe(false);
  });

  it('asks the chief, applies its proposal to the draft and undoes it; a failing agent leaves the tree alone', async () => {
    const { driver } = world.app;
    const proposal = {
      version: 1,
      nodes: [
        { id: 'weekend', kind: 'scenario', text: 'Someone asks to deploy on a weekend', position: { x: 0, y: 0 } },
        { id: 'wait', kind: 'response', text: 'Suggest waiting until Monday', position: { x: 340, y: 0 } },
      ],
      edges: [{ id: 'weekend:wait', source: 'weekend', target: 'wait' }],
    };
    const reply = { message: 'Added a **weekend** scenario that suggests waiting.', workflow: proposal };
    scriptCodex(world.home, [agentMessage(`\`\`\`json\n${JSON.stringify(reply)}\n\`\`\``)]);
    const input = await located(driver, '#workflow-chief-input');
    await input.sendKeys('Add a branch for weekend deploys');
    await input.sendKeys(Key.ENTER);
    const apply = await located(driver, '#workflow-chief-apply', 30_000);
    expect(await textOf(driver, '#workflow-chief-proposal')).toContain('2 nodes · 1 connections');
    const transcript = await textOf(driver, '#workflow-chief-transcript');
    expect(transcript).toContain('Add a branch for weekend deploys');
    expect(transcript).toContain('Added a weekend scenario that suggests waiting.');
    const prompt = agentPrompts(world.home).find((text) =>
      text.includes('"content":"Add a branch for weekend deploys"'),
    );
    expect(prompt).toContain('\nContext: {"workspace":');
    await photographBothModes(driver, 'workflow-chief-proposal');

    await apply.click();
    await driver.wait(async () => (await nodeCount(driver)) === 2, 10_000);
    await nodeWith(driver, 'deploy on a weekend');
    expect(await driver.findElements({ css: '#workflow-chief-proposal' })).toHaveLength(0);
    await photographBothModes(driver, 'workflow-chief-applied');
    await (await located(driver, '#workflow-chief-undo')).click();
    await driver.wait(async () => (await nodeCount(driver)) === 4, 10_000);
    await nodeWith(driver, 'help with a deploy');
    expect(await driver.findElements({ css: '#workflow-chief-undo' })).toHaveLength(0);

    // The agent fails: its sentence shows, the question stays, the tree is untouched.
    scriptCodex(world.home, [{ type: 'turn.failed', error: { message: 'The model is overloaded.' } }], 1);
    await input.sendKeys('And one for holidays');
    await input.sendKeys(Key.ENTER);
    const alert = await located(driver, '#workflow-chief [role="alert"]', 30_000);
    expect(await alert.getText()).toBe('Error: The model is overloaded.');
    expect(await textOf(driver, '#workflow-chief-transcript')).toContain('And one for holidays');
    expect(await nodeCount(driver)).toBe(4);
    expect(await input.getAttribute('value')).toBe('');
    await photographBothModes(driver, 'workflow-chief-failed');
  });

  it('saves automatically after a pause when autosave is on, asking no model', async () => {
    const { driver } = world.app;
    const cleared = { command: 'behavior.set', brivet: '@persephone', workflow: { version: 1, nodes: [], edges: [] } };
    expect(await cliRequestOnceServed(cleared)).toMatchObject({ ok: true });
    await script(
      driver,
      `Object.keys(localStorage).filter((key) => key.startsWith('brivet.workflow-draft')).forEach((key) => localStorage.removeItem(key));
       localStorage.setItem('brivet-ui-autosave-brivets', 'true');
       location.hash = arguments[0];`,
      PAGE,
    );
    await driver.navigate().refresh();
    await located(driver, '#workflow-empty', 20_000);
    expect(await driver.findElements({ css: '#workflow-save' })).toHaveLength(0);
    await (await located(driver, '#workflow-empty button')).click();
    await typeIntoCard(driver, 'Someone says good morning');
    // A lone scenario is a problem: nothing saves until it leads somewhere.
    expect(await textOf(driver, '#workflow-save-status')).toBe('Draft · not applied yet');
    await (await driver.findElement({ css: '#workflow-add-response' })).click();
    await typeIntoCard(driver, 'Greet them back briefly');
    await driver.wait(async () => (await textOf(driver, '#workflow-save-status')) === 'Up to date', 20_000);
    const saved = (await savedWorkflow())!;
    expect(saved.nodes.map((node) => node.text)).toEqual(['Someone says good morning', 'Greet them back briefly']);
    expect(world.chat.requests).toHaveLength(0);
  });

  it('forgets the draft of an undone chief change, so it neither comes back nor saves itself', async () => {
    const { driver } = world.app;
    await script(driver, "localStorage.setItem('brivet-ui-autosave-brivets', 'false')");
    await driver.navigate().refresh();
    await located(driver, '#workflow-save', 20_000);
    expect(await textOf(driver, '#workflow-save-status')).toBe('Up to date');
    const saved = (await savedWorkflow())!;
    const response = saved.nodes.find((node) => node.kind === 'response')!;
    const proposal = {
      version: 1,
      nodes: [
        ...saved.nodes,
        { id: 'bye', kind: 'scenario', text: 'Someone says goodbye', position: { x: 0, y: 260 } },
      ],
      edges: [...saved.edges, { id: 'bye:greet', source: 'bye', target: response.id }],
    };
    scriptCodex(world.home, [agentMessage(JSON.stringify({ message: 'Added a goodbye.', workflow: proposal }))]);
    const input = await located(driver, '#workflow-chief-input');
    await input.sendKeys('Add a goodbye', Key.ENTER);
    await (await located(driver, '#workflow-chief-apply', 30_000)).click();
    await driver.wait(async () => (await nodeCount(driver)) === 3, 10_000);
    expect(await textOf(driver, '#workflow-save-status')).toBe('Draft · not applied yet');
    await (await located(driver, '#workflow-chief-undo')).click();
    await driver.wait(async () => (await textOf(driver, '#workflow-save-status')) === 'Up to date', 10_000);
    const drafts = await script<string[]>(
      driver,
      "return Object.keys(localStorage).filter((key) => key.startsWith('brivet.workflow-draft.v1:') && key.endsWith(']'))",
    );
    expect(drafts).toEqual([]);

    // Opened again with autosave on, the editor shows the saved tree and saves nothing.
    await script(driver, "localStorage.setItem('brivet-ui-autosave-brivets', 'true')");
    await driver.navigate().refresh();
    await located(driver, `#workflow-node-${response.id}`, 20_000);
    expect(await nodeCount(driver)).toBe(2);
    expect(await textOf(driver, '#workflow-save-status')).toBe('Up to date');
    // Longer than the pause after which autosave would have saved a draft.
    await new Promise((resolve) => setTimeout(resolve, 1_500));
    expect(await savedWorkflow()).toEqual(saved);
  });

  it('keeps cards readable and in view at 1280×800, and the node menu hands the keyboard back to its card', async () => {
    const { driver } = world.app;
    await driver.manage().window().setRect({ width: 1280, height: 800 });
    const cleared = { command: 'behavior.set', brivet: '@persephone', workflow: { version: 1, nodes: [], edges: [] } };
    expect(await cliRequestOnceServed(cleared)).toMatchObject({ ok: true });
    await script(
      driver,
      `Object.keys(localStorage).filter((key) => key.startsWith('brivet.workflow-draft')).forEach((key) => localStorage.removeItem(key));
       localStorage.setItem('brivet-ui-autosave-brivets', 'false');
       location.hash = arguments[0];`,
      PAGE,
    );
    await driver.navigate().refresh();
    await located(driver, '#workflow-empty', 20_000);
    await located(driver, '#workflow-chief-input');

    /** The cards of the ids that lie wholly inside the canvas, once it has stopped moving. */
    const inView = async (...ids: string[]) => {
      await untilSteady(driver, await driver.findElement({ css: '#brivet-workflow .react-flow__viewport' }));
      return script<string[]>(
        driver,
        `const pane = document.querySelector('#brivet-workflow .react-flow').getBoundingClientRect();
         return arguments[0].filter((id) => {
           const card = document.getElementById('workflow-node-' + id)?.getBoundingClientRect();
           return card && card.left >= pane.left - 1 && card.right <= pane.right + 1 && card.top >= pane.top - 1 && card.bottom <= pane.bottom + 1;
         });`,
        ids,
      );
    };

    await (await located(driver, '#workflow-empty button')).click();
    await typeIntoCard(driver, 'Someone reports a bug');
    const scenario = await nodeWith(driver, 'reports a bug');
    await (await driver.findElement({ css: '#workflow-add-decision' })).click();
    await typeIntoCard(driver, 'Can it be reproduced?');
    const decision = await nodeWith(driver, 'reproduced');
    expect
      .soft(await inView(scenario, decision), 'the scenario and the decision added to it')
      .toEqual([scenario, decision]);

    // Escape closes the node menu and gives the keyboard back to the card it was opened from.
    const addYes = `#workflow-node-${decision} button[aria-label="Add yes branch"]`;
    await script(driver, 'document.querySelector(arguments[0]).click()', addYes);
    await located(driver, '#workflow-node-menu');
    await (await driver.switchTo().activeElement()).sendKeys(Key.ESCAPE);
    await driver.wait(async () => (await driver.findElements({ css: '#workflow-node-menu' })).length === 0, 5_000);
    expect
      .soft(await script<string | undefined>(driver, 'return document.activeElement?.dataset?.id'), 'the focus')
      .toBe(decision);

    await script(driver, 'document.querySelector(arguments[0]).click()', addYes);
    await (await located(driver, '#workflow-menu-add-response')).click();
    await typeIntoCard(driver, 'Thank them and fix it');
    const fix = await nodeWith(driver, 'fix it');
    expect.soft(await inView(decision, fix), 'the decision and its Yes branch').toEqual([decision, fix]);
    await fitView(driver);
    await clickCard(driver, decision);
    await script(
      driver,
      'document.querySelector(arguments[0]).click()',
      `#workflow-node-${decision} button[aria-label="Add no branch"]`,
    );
    await (await located(driver, '#workflow-menu-add-response')).click();
    await typeIntoCard(driver, 'Ask for the steps that show it');
    await nodeWith(driver, 'steps that show it');

    // Fitted, four cards keep text a person can read.
    await fitView(driver);
    const textSize = await script<number>(
      driver,
      `const card = document.getElementById('workflow-node-' + arguments[0]);
       const text = card.querySelector('p:last-of-type');
       return parseFloat(getComputedStyle(text).fontSize) * card.getBoundingClientRect().width / card.offsetWidth;`,
      scenario,
    );
    expect.soft(textSize).toBeGreaterThanOrEqual(8);
    await photographBothModes(driver, 'workflow-editor-1280');
  });
});
