// The organization chart in the real window: the practice walkthrough on the
// first visit, the seeded organization as cards and reporting lines, a card
// dragged onto another manager and one carried there from the keyboard (both
// kept across a restart), and a pod drawn around two cards with its notice;
// photographed light and dark.
import { Key, Origin, until, type WebDriver, type WebElement } from 'selenium-webdriver';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { makeHome, photograph, photographBothModes, startApp, type App, type Home } from './harness';
import { closeOrgChartWalkthrough } from './support/orgChartPage';
import { untilSteady } from './support/steady';

const UI_WAIT_MS = 20_000;
// A Brivet the keyboard test moves, and the manager it moves it to.
const KEYBOARD_CARD = 'brivet-hermes';
const KEYBOARD_TARGET = 'human-avery';

interface StoredState {
  workspace: { chiefOfStaffId?: string };
  orgChart: { id: string; managerId?: string }[];
  organizationGroups?: { id: string; kind: string; name: string; memberIds: string[]; channelId?: string }[];
  conversations: { id: string; name: string; participantIds: string[] }[];
}

const script = <T>(driver: WebDriver, body: string, ...args: unknown[]) => driver.executeScript<T>(body, ...args);

async function stored(driver: WebDriver): Promise<StoredState | undefined> {
  const text = await script<string | null>(driver, 'return localStorage.getItem("brivet.workspace.local.v1")');
  return text ? (JSON.parse(text) as { state: StoredState }).state : undefined;
}

const node = (id: string) => `#organization-chart .react-flow__node[data-id="${id}"]`;

async function openChart(driver: WebDriver): Promise<StoredState> {
  await driver.wait(async () => (await stored(driver))?.workspace.chiefOfStaffId !== undefined, UI_WAIT_MS);
  await driver.wait(
    async () =>
      script<boolean>(driver, 'return !!document.querySelector("#workspace-rail [aria-label=\'Org chart\']")'),
    UI_WAIT_MS,
  );
  await (await driver.findElement({ css: '#workspace-rail [aria-label="Org chart"]' })).click();
  let state = (await stored(driver))!;
  // The first sync adds the seed's Brivets to the chart: wait until every stored entry has its card.
  await driver.wait(async () => {
    state = (await stored(driver))!;
    const ids = state.orgChart.map((entry) => entry.id);
    return (
      ids.includes('brivet-hermes') &&
      script<boolean>(
        driver,
        'return arguments[0].every((id) => !!document.querySelector(arguments[1].replace("ID", id)))',
        ids,
        node('ID'),
      )
    );
  }, UI_WAIT_MS);
  return state;
}

interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

function box(driver: WebDriver, selector: string): Promise<Box> {
  return script<Box>(
    driver,
    'const r = document.querySelector(arguments[0]).getBoundingClientRect(); return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };',
    selector,
  );
}

async function dragBetween(driver: WebDriver, from: { x: number; y: number }, to: { x: number; y: number }) {
  const steps = 8;
  let chain = driver
    .actions()
    .move({ origin: Origin.VIEWPORT, x: Math.round(from.x), y: Math.round(from.y) })
    .press();
  for (let step = 1; step <= steps; step += 1) {
    chain = chain.move({
      origin: Origin.VIEWPORT,
      x: Math.round(from.x + ((to.x - from.x) * step) / steps),
      y: Math.round(from.y + ((to.y - from.y) * step) / steps),
      duration: 40,
    });
  }
  await chain.release().perform();
}

/**
 * Fits the whole chart in view with the canvas's own button, again until every
 * card lies inside the canvas: a refresh after the last change may still move them.
 */
async function fitChart(driver: WebDriver): Promise<void> {
  await driver.wait(async () => {
    await (await driver.findElement({ css: '#organization-chart .react-flow__controls-fitview' })).click();
    await untilSteady(driver, await driver.findElement({ css: '#organization-chart .react-flow__viewport' }));
    return script<boolean>(
      driver,
      `const chart = document.getElementById('organization-chart').getBoundingClientRect();
       return [...document.querySelectorAll('#organization-chart .react-flow__node')].every((card) => {
         const r = card.getBoundingClientRect();
         return r.left >= chart.left && r.right <= chart.right && r.top >= chart.top && r.bottom <= chart.bottom;
       });`,
    );
  }, UI_WAIT_MS);
}

const centre = (b: Box) => ({ x: (b.left + b.right) / 2, y: (b.top + b.bottom) / 2 });

/** A point of a box given in percentages of it, as the practice chart places its samples. */
const within = (b: Box, x: number, y: number) => ({
  x: b.left + ((b.right - b.left) * x) / 100,
  y: b.top + ((b.bottom - b.top) * y) / 100,
});

const text = (driver: WebDriver, selector: string) =>
  script<string | null>(driver, 'return document.querySelector(arguments[0])?.textContent ?? null', selector);

/** The chart node currently marked as the drop target, if any. */
const dropTarget = (driver: WebDriver) =>
  script<string | null>(
    driver,
    'return document.querySelector("#organization-chart .react-flow__node [data-drop]")?.closest(".react-flow__node").dataset.id ?? null',
  );

/**
 * Picks a card up from the keyboard and walks the arrow keys towards the
 * target, choosing each key from where the target lies.
 */
async function carryByKeyboard(driver: WebDriver, id: string, targetId: string): Promise<void> {
  await script(driver, 'document.querySelector(arguments[0]).focus()', node(id));
  await driver.actions().sendKeys(Key.ENTER).perform();
  await driver.wait(until.elementLocated({ css: '#org-chart-keyboard-hint' }), UI_WAIT_MS);
  for (let press = 0; press < 12 && (await dropTarget(driver)) !== targetId; press += 1) {
    const from = centre(await box(driver, node((await dropTarget(driver)) ?? id)));
    const to = centre(await box(driver, node(targetId)));
    const [dx, dy] = [to.x - from.x, to.y - from.y];
    const key =
      Math.abs(dx) > Math.abs(dy)
        ? dx > 0
          ? Key.ARROW_RIGHT
          : Key.ARROW_LEFT
        : dy > 0
          ? Key.ARROW_DOWN
          : Key.ARROW_UP;
    await driver.actions().sendKeys(key).perform();
  }
  expect(await dropTarget(driver)).toBe(targetId);
  expect(
    await script<string>(
      driver,
      'return document.querySelector(arguments[0] + " [data-drop]").dataset.drop',
      node(targetId),
    ),
  ).toBe('valid');
}

const walkthroughKey = (driver: WebDriver) =>
  script<[string, string | null] | null>(
    driver,
    `const key = Object.keys(localStorage).find((k) => k.startsWith('brivet.org-chart.walkthrough.v1:'));
     return key ? [key, localStorage.getItem(key)] : null;`,
  );

/** Waits for the walkthrough dialog and for its opening animation to settle. */
async function walkthroughOpen(driver: WebDriver): Promise<void> {
  const practice = await driver.wait(until.elementLocated({ css: '#org-walkthrough-practice' }), UI_WAIT_MS);
  await untilSteady(driver, practice, UI_WAIT_MS);
}

describe('the organization chart', () => {
  let home: Home;
  let app: App | undefined;

  beforeAll(async () => {
    home = makeHome();
    app = await startApp(home);
  });

  afterAll(async () => {
    await app?.stop();
    home?.remove();
  });

  it('opens the practice walkthrough on the first visit and takes the three steps', async () => {
    const { driver } = app!;
    await openChart(driver);
    await walkthroughOpen(driver);
    const feedback = () => text(driver, '#org-walkthrough-feedback');
    const step = () => text(driver, '#org-walkthrough-step');
    const practice = () => box(driver, '#org-walkthrough-practice');
    expect(await step()).toBe('Step 1 of 3');
    expect(await feedback()).toBe('Practice with these sample cards.');
    expect(await walkthroughKey(driver)).toBeNull();

    // Around Scout's centre.
    await dragBetween(driver, within(await practice(), 18, 58), within(await practice(), 42, 74));
    await driver.wait(async () => (await feedback()) === 'The Research pod now has a #research channel.', UI_WAIT_MS);
    await photograph(driver, 'org-chart-walkthrough-light.png');
    await (await driver.findElement({ css: '#org-walkthrough-next' })).click();
    await driver.wait(async () => (await step()) === 'Step 2 of 3', UI_WAIT_MS);

    // Inside the pod's frame first: refused with the hint, then around all of it.
    await dragBetween(driver, within(await practice(), 20, 45), within(await practice(), 35, 60));
    await driver.wait(
      async () => (await feedback()) === 'Start outside the Research frame and enclose all four corners.',
      UI_WAIT_MS,
    );
    await dragBetween(driver, within(await practice(), 5, 27), within(await practice(), 54, 88));
    await driver.wait(
      async () => (await feedback()) === 'The Product sub-organization now contains Research and its members.',
      UI_WAIT_MS,
    );
    await (await driver.findElement({ css: '#org-walkthrough-next' })).click();
    await driver.wait(async () => (await step()) === 'Step 3 of 3', UI_WAIT_MS);

    await dragBetween(
      driver,
      centre(await box(driver, '#org-walkthrough-scout')),
      centre(await box(driver, '#org-walkthrough-morgan')),
    );
    await driver.wait(async () => (await feedback()) === 'Scout now reports to Morgan.', UI_WAIT_MS);
    expect(await text(driver, '#org-walkthrough')).toContain(
      'On your chart, choose Ask Chief of Staff for help with your organization.',
    );
    await (await driver.findElement({ css: '#org-walkthrough-open-chart' })).click();
    await driver.wait(async () => (await driver.findElements({ css: '#org-walkthrough' })).length === 0, UI_WAIT_MS);
    const [key, value] = (await walkthroughKey(driver))!;
    expect(value).toBe('true');
    expect(JSON.parse(key.slice('brivet.org-chart.walkthrough.v1:'.length))).toMatchObject({
      workspaceId: expect.any(String),
      userId: 'human-avery',
    });
  });

  it('shows the seeded organization with a line from each manager', async () => {
    const { driver } = app!;
    const state = await openChart(driver);
    const chiefId = state.workspace.chiefOfStaffId!;
    const expected = state.orgChart
      .filter((entry) => entry.managerId !== undefined && state.orgChart.some((other) => other.id === entry.managerId))
      .map((entry) => JSON.stringify([entry.managerId, entry.id]))
      .sort();
    const edges = () =>
      script<string[]>(
        driver,
        'return [...document.querySelectorAll("#organization-chart .react-flow__edge")].map((edge) => edge.dataset.id).sort()',
      );
    await photograph(driver, 'org-chart-light.png');
    // Lines are drawn once the cards have been measured.
    await driver.wait(async () => (await edges()).length === expected.length, UI_WAIT_MS);
    expect(await edges()).toEqual(expected);
    expect(expected).toContain(JSON.stringify([chiefId, 'brivet-persephone']));
    expect(await script<string>(driver, `return document.querySelector('${node(chiefId)}').textContent`)).toContain(
      'Chief of staff',
    );
  });

  it('changes a reporting line when a card is dropped on another manager', async () => {
    const { driver } = app!;
    expect((await stored(driver))!.orgChart.find((entry) => entry.id === 'human-jordan')?.managerId).toBe(
      'human-avery',
    );
    await dragBetween(
      driver,
      centre(await box(driver, node('human-jordan'))),
      centre(await box(driver, node('brivet-persephone'))),
    );
    await driver.wait(
      async () =>
        (await stored(driver))!.orgChart.find((entry) => entry.id === 'human-jordan')?.managerId ===
        'brivet-persephone',
      UI_WAIT_MS,
    );
    await driver.wait(
      async () =>
        script<boolean>(
          driver,
          'return !!document.querySelector(arguments[0])',
          `#organization-chart .react-flow__edge[data-id='${JSON.stringify(['brivet-persephone', 'human-jordan'])}']`,
        ),
      UI_WAIT_MS,
    );
  });

  it('refuses a drop that would make a cycle, under the chart', async () => {
    const { driver } = app!;
    const chiefId = (await stored(driver))!.workspace.chiefOfStaffId!;
    await fitChart(driver);
    await dragBetween(
      driver,
      centre(await box(driver, node(chiefId))),
      centre(await box(driver, node('human-jordan'))),
    );
    await driver.wait(
      async () => script<boolean>(driver, 'return !!document.getElementById("org-chart-error")'),
      UI_WAIT_MS,
    );
    expect(await script<string>(driver, 'return document.getElementById("org-chart-error").textContent')).toBe(
      'Reporting lines must not form a cycle.',
    );
    expect((await stored(driver))!.orgChart.find((entry) => entry.id === chiefId)?.managerId).toBe('human-avery');
  });

  it('draws a pod around two cards, with its own channel', async () => {
    const { driver } = app!;
    const state = (await stored(driver))!;
    await fitChart(driver);
    // Persephone and the chart's next Brivet at her depth sit side by side.
    const persephone = await box(driver, node('brivet-persephone'));
    const neighbour = state.orgChart.find((entry) => entry.id === 'brivet-hermes') ? 'brivet-hermes' : undefined;
    expect(neighbour).toBeDefined();
    const hermes = await box(driver, node(neighbour!));
    expect(Math.abs(hermes.top - persephone.top)).toBeLessThan(2);
    await (await driver.findElement({ css: '#org-tool-pod' })).click();
    await driver.wait(
      async () => script<boolean>(driver, 'return !!document.getElementById("org-chart-drawing-layer")'),
      UI_WAIT_MS,
    );
    const from = { x: Math.min(persephone.left, hermes.left) - 12, y: persephone.top - 30 };
    const to = { x: Math.max(persephone.right, hermes.right) + 12, y: persephone.bottom + 12 };
    await dragBetween(driver, from, to);
    const name = await driver.wait(async () => (await driver.findElements({ css: '#org-group-name' }))[0], UI_WAIT_MS);
    await (name as WebElement).sendKeys('Research');
    expect(await script<string>(driver, 'return document.querySelector("[role=dialog]").textContent')).toContain(
      '2 member(s) and 0 group(s) selected.',
    );
    await (await driver.findElement({ css: '#org-group-create' })).click();
    await driver.wait(async () => ((await stored(driver))!.organizationGroups ?? []).length === 1, UI_WAIT_MS);
    const after = (await stored(driver))!;
    const pod = after.organizationGroups![0]!;
    expect(pod).toMatchObject({ kind: 'pod', name: 'Research' });
    expect([...pod.memberIds].sort()).toEqual(['brivet-hermes', 'brivet-persephone']);
    expect(after.conversations.find((conversation) => conversation.id === pod.channelId)).toMatchObject({
      name: 'research',
      participantIds: ['human-avery', ...pod.memberIds],
    });
    await driver.wait(
      async () => script<boolean>(driver, 'return !!document.querySelector(arguments[0])', node(pod.id)),
      UI_WAIT_MS,
    );
    await driver.wait(async () => (await driver.findElements({ css: '[role=dialog]' })).length === 0, UI_WAIT_MS);
    await driver.wait(
      async () => (await text(driver, '#org-chart-notice')) === 'Created Research pod and #research channel.',
      UI_WAIT_MS,
    );
    await photograph(driver, 'org-chart-pod-light.png');
  });

  it('carries a card onto another manager from the keyboard', async () => {
    const { driver } = app!;
    expect((await stored(driver))!.orgChart.find((entry) => entry.id === KEYBOARD_CARD)?.managerId).not.toBe(
      KEYBOARD_TARGET,
    );
    await fitChart(driver);
    await carryByKeyboard(driver, KEYBOARD_CARD, KEYBOARD_TARGET);
    await photograph(driver, 'org-chart-keyboard-light.png');
    await driver.actions().sendKeys(Key.SPACE).perform();
    await driver.wait(
      async () =>
        (await stored(driver))!.orgChart.find((entry) => entry.id === KEYBOARD_CARD)?.managerId === KEYBOARD_TARGET,
      UI_WAIT_MS,
    );
    // The keyboard stays on the card, back in its place under the new manager.
    await driver.wait(
      async () => script<boolean>(driver, 'return document.activeElement?.dataset.id === arguments[0]', KEYBOARD_CARD),
      UI_WAIT_MS,
    );
  });

  it('zooms in no further than the cards’ own size, and out to a tenth of it', async () => {
    const { driver } = app!;
    const scale = () =>
      script<number>(
        driver,
        `const transform = document.querySelector('#organization-chart .react-flow__viewport').style.transform;
         return Number(/scale\\(([^)]+)\\)/.exec(transform)[1]);`,
      );
    // Each press zooms at once; the button turns off at the end of the range.
    const pressUntilOff = async (button: string) => {
      const selector = `#organization-chart .react-flow__controls-${button}`;
      await driver.wait(async () => {
        const control = await driver.findElement({ css: selector });
        if (!(await control.isEnabled())) return true;
        await control.click();
        return false;
      }, UI_WAIT_MS);
    };
    await pressUntilOff('zoomin');
    expect(await scale()).toBeCloseTo(1, 5);
    await pressUntilOff('zoomout');
    expect(await scale()).toBeCloseTo(0.1, 5);
    await fitChart(driver);
    expect(await scale()).toBeLessThanOrEqual(1);
  });

  it('keeps the new reporting line and the pod across a restart, shown dark', async () => {
    await script(app!.driver, 'localStorage.setItem("brivet-theme", "dark")');
    await app!.stop();
    app = await startApp(home);
    const { driver } = app;
    const state = await openChart(driver);
    expect(state.orgChart.find((entry) => entry.id === 'human-jordan')?.managerId).toBe('brivet-persephone');
    expect(state.orgChart.find((entry) => entry.id === KEYBOARD_CARD)?.managerId).toBe(KEYBOARD_TARGET);
    const pod = state.organizationGroups![0]!;
    await driver.wait(
      async () => script<boolean>(driver, 'return !!document.querySelector(arguments[0])', node(pod.id)),
      UI_WAIT_MS,
    );
    expect(await script<string>(driver, 'return document.documentElement.className')).toBe('dark');
    await photograph(driver, 'org-chart-dark.png');
    // Closed once, the walkthrough stays closed; its button opens it again.
    expect(await driver.findElements({ css: '#org-walkthrough' })).toHaveLength(0);
    await (await driver.findElement({ css: '#org-tool-walkthrough' })).click();
    await walkthroughOpen(driver);
    expect(await text(driver, '#org-walkthrough-step')).toBe('Step 1 of 3');
    await photograph(driver, 'org-chart-walkthrough-dark.png');
    await (await driver.findElement({ css: '#org-walkthrough-close' })).click();
    await driver.wait(async () => (await driver.findElements({ css: '#org-walkthrough' })).length === 0, UI_WAIT_MS);
  });
});

describe('the organization chart at 1280×800', () => {
  let home: Home;
  let app: App;

  beforeAll(async () => {
    home = makeHome();
    app = await startApp(home);
    await app.driver.manage().window().setRect({ width: 1280, height: 800 });
  });

  afterAll(async () => {
    await app?.stop();
    home?.remove();
  });

  /** Whether the card lies wholly inside the chart's visible area. */
  const inView = (driver: WebDriver, id: string) =>
    script<boolean>(
      driver,
      `const chart = document.getElementById('organization-chart').getBoundingClientRect();
       const r = document.querySelector(arguments[0]).getBoundingClientRect();
       return r.left >= chart.left && r.right <= chart.right && r.top >= chart.top && r.bottom <= chart.bottom;`,
      node(id),
    );

  it('opens with titles a person can read, and keeps a dropped card in view', async () => {
    const { driver } = app;
    const opened = openChart(driver);
    await closeOrgChartWalkthrough(driver, UI_WAIT_MS);
    await opened;
    await untilSteady(driver, await driver.findElement({ css: '#organization-chart .react-flow__viewport' }));
    // The title line of each card, as tall as it is drawn on the screen.
    const titleSizes = await script<number[]>(
      driver,
      `const scale = Number(/scale\\(([^)]+)\\)/.exec(document.querySelector('#organization-chart .react-flow__viewport').style.transform)[1]);
       return [...document.querySelectorAll('#organization-chart .react-flow__node .org-card-title')]
         .map((title) => parseFloat(getComputedStyle(title).fontSize) * scale);`,
    );
    await photographBothModes(driver, 'org-chart-1280');
    expect(titleSizes.length).toBeGreaterThan(0);
    for (const size of titleSizes) expect(size).toBeGreaterThanOrEqual(11);

    // Jordan goes under Persephone, a level deeper than any card so far.
    await dragBetween(
      driver,
      centre(await box(driver, node('human-jordan'))),
      centre(await box(driver, node('brivet-persephone'))),
    );
    await driver.wait(
      async () =>
        (await stored(driver))!.orgChart.find((entry) => entry.id === 'human-jordan')?.managerId ===
        'brivet-persephone',
      UI_WAIT_MS,
    );
    await driver.wait(async () => inView(driver, 'human-jordan'), UI_WAIT_MS, 'the dropped card in view');
    await photographBothModes(driver, 'org-chart-1280-dropped');
  });
});
