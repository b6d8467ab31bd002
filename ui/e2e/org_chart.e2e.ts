// The organization chart in the real window: the seeded organization as
// cards and reporting lines, a card dragged onto another manager (kept across
// a restart), and a pod drawn around two cards; photographed light and dark.
import { Origin, type WebDriver, type WebElement } from 'selenium-webdriver';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { makeHome, photograph, startApp, type App, type Home } from './harness';

const UI_WAIT_MS = 20_000;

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
    await new Promise((resolve) => setTimeout(resolve, 300));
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
    await photograph(driver, 'org-chart-pod-light.png');
  });

  it('keeps the new reporting line and the pod across a restart, shown dark', async () => {
    await script(app!.driver, 'localStorage.setItem("brivet-theme", "dark")');
    await app!.stop();
    app = await startApp(home);
    const { driver } = app;
    const state = await openChart(driver);
    expect(state.orgChart.find((entry) => entry.id === 'human-jordan')?.managerId).toBe('brivet-persephone');
    const pod = state.organizationGroups![0]!;
    await driver.wait(
      async () => script<boolean>(driver, 'return !!document.querySelector(arguments[0])', node(pod.id)),
      UI_WAIT_MS,
    );
    expect(await script<string>(driver, 'return document.documentElement.className')).toBe('dark');
    await photograph(driver, 'org-chart-dark.png');
  });
});
