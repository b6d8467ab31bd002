// The Chief of Staff panel as it is used every day, in the real window with
// the fake agents: a picked element's pill is one unit that typing goes
// around and that names the element briefly; a run whose page was reloaded
// is shown interrupted and is stopped, process group and all; the closed
// panel's launcher sits over no control in any view.
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { By, Key, type WebDriver } from 'selenium-webdriver';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { makeHome, photographBothModes, saveScreenshot, startApp, type App, type Home } from './harness';
import { prepareAgentHome } from './support/agentHome';
import { openGeneral } from './support/conversationPage';

async function until<T>(what: string, probe: () => Promise<T | undefined | false>, timeout = 30_000): Promise<T> {
  const deadline = Date.now() + timeout;
  for (;;) {
    const value = await probe().catch(() => undefined);
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

const editor = (driver: WebDriver) => driver.findElement(By.id('chief-of-staff-editor'));
const textOf = (driver: WebDriver, css: string) =>
  driver.executeScript<string>(
    'return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent).join("\\n")',
    css,
  );

/** Alive means running or sleeping: gone and reaped, or a zombie, is ended. */
function alive(pid: number): boolean {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2)[0] !== 'Z';
  } catch {
    return false;
  }
}

/** The fake agent that was given a prompt holding the words: its process id. */
function agentWith(home: Home, words: string): number | undefined {
  const root = join(home.root, 'agent-calls');
  if (!existsSync(root)) return undefined;
  const pid = readdirSync(root).find((dir) => {
    const stdin = join(root, dir, 'stdin');
    return existsSync(stdin) && readFileSync(stdin, 'utf8').includes(words);
  });
  return pid === undefined ? undefined : Number(pid);
}

describe('the Chief of Staff panel in use', () => {
  let home: Home;
  let app: App;

  beforeAll(async () => {
    home = makeHome();
    prepareAgentHome(home);
    app = await startApp(home);
    await app.driver.manage().window().setRect({ width: 1280, height: 800 });
    await (await until('the launcher', () => app.driver.findElement(By.id('chief-of-staff-launcher')))).click();
    await until('the editor', () => editor(app.driver));
  });

  afterEach(async (context) => {
    if (context.task.result?.state === 'fail') await saveScreenshot(app.driver, 'debug-chief-panel-use.png');
  });

  afterAll(async () => {
    await app?.stop().catch(() => {});
    home?.remove();
  });

  it('keeps what is typed after a clicked pill, which names the element briefly', async () => {
    const { driver } = app;
    await editor(driver).click();
    await driver.findElement(By.css('[aria-label="Select an element on the page"]')).click();
    await until('the picker notice', () => driver.findElement(By.id('chief-of-staff-picker-notice')));
    // An element known by its utility classes only: its selector is a long chain of them.
    await driver.findElement(By.css('#window-titlebar button[title^="Search workspace"]')).click();
    const pill = await until('the pill', () => driver.findElement(By.css('#chief-of-staff-editor .cos-pill')));
    const selector = await pill.getAttribute('data-selector');
    expect(selector.length).toBeGreaterThan(80);

    // A click on the pill's right half, then two lines: they stand after the pill.
    const { width } = await pill.getRect();
    await driver
      .actions()
      .move({ origin: pill, x: Math.floor(width / 4), y: 0 })
      .click()
      .perform();
    await driver.actions().sendKeys('first line').perform();
    await driver.actions().keyDown(Key.SHIFT).sendKeys(Key.ENTER).keyUp(Key.SHIFT).sendKeys('second line').perform();
    // And one on its left half goes before it.
    await driver
      .actions()
      .move({ origin: pill, x: -Math.floor(width / 4), y: 0 })
      .click()
      .perform();
    await driver.actions().sendKeys('see ').perform();

    const draft = await until('the draft with both lines', async () => {
      const stored = await driver.executeScript<string | null>("return localStorage.getItem('brivet-chief-composer')");
      return stored?.includes('second line') ? stored : undefined;
    });
    const parts = (JSON.parse(draft) as { parts: { kind: string; value?: string; selector?: string }[] }).parts;
    // A space typed last on a line is kept as a no-break space, as the editor shows it.
    expect({ ...parts[0], value: parts[0]?.value?.replace(/\u00a0/g, ' ') }).toEqual({ kind: 'text', value: 'see ' });
    expect(parts[1]).toEqual({ kind: 'pill', selector });
    expect(
      parts
        .slice(2)
        .map((part) => part.value ?? '')
        .join(''),
    ).toMatch(/^first line\n ?second line ?$/);
    expect(await editor(driver).getText()).toContain('first line');

    // The pill names the element briefly; its tooltip and the request keep the whole selector.
    expect(await pill.getAttribute('title')).toBe(selector);
    const shown = await driver.executeScript<string>('return arguments[0].textContent', pill);
    expect(shown).toBe('button “Search workspaceCtrl+T”');
    await photographBothModes(driver, 'chief-panel-pill-typed');
  }, 120_000);

  it('stops a run that a reload interrupted, and names its states in words', async () => {
    const { driver } = app;
    const never = join(home.root, 'never');
    await editor(driver).click();
    await editor(driver).sendKeys(Key.chord(Key.CONTROL, 'a'), Key.BACK_SPACE);
    await until('an empty composer', async () => (await editor(driver).getText()).trim() === '');
    await editor(driver).sendKeys('say working', Key.SHIFT, Key.ENTER, Key.SHIFT, `wait ${never}`);
    await editor(driver).sendKeys(Key.ENTER);
    const pid = await until('the agent', () => Promise.resolve(agentWith(home, `wait ${never}`)));
    await until('the streamed line', async () => (await textOf(driver, '.cos-event--raw')).includes('working'));

    await driver.navigate().refresh();
    await until('the interrupted entry', () => driver.findElement(By.css('.cos-agent[data-status="interrupted"]')));
    // The process the entry says stopped is ended, the tools it started with it.
    await until('the agent to end', () => Promise.resolve(!alive(pid)), 10_000);

    expect(await textOf(driver, '.cos-status')).toBe('Interrupted');
    expect(await textOf(driver, '.cos-event-kind')).toBe('Output');
    await until('the debug buttons', () => driver.findElement(By.css('.cos-debug')));
    await photographBothModes(driver, 'chief-panel-reload-interrupted');
  }, 120_000);

  it('leaves no control and no scrolling content under its launcher, in any view', async () => {
    const { driver } = app;
    await driver.findElement(By.css('#chief-of-staff-panel [aria-label="Close"]')).click();
    const launcher = await until('the launcher', () => driver.findElement(By.id('chief-of-staff-launcher')));
    // Pressed by script: the org chart's walkthrough covers the rail.
    const rail = (label: string) => async () => {
      const button = await driver.findElement(By.css(`#workspace-rail button[aria-label="${label}"]`));
      await driver.executeScript('arguments[0].click()', button);
    };
    const hash = (route: string) => async () => {
      await driver.executeScript('location.hash = arguments[0]', route);
    };
    const views: [string, () => Promise<void>, string][] = [
      ['the behavior editor', hash('#/brivets/brivet-persephone/workflow'), '#workflow-chief-composer'],
      ['a Brivet page', hash('#/brivets/brivet-persephone'), '#brivet-profile'],
      ['projects', rail('Projects'), '#project-sidebar-content'],
      ['the org chart', rail('Org chart'), '#organization-chart'],
      [
        'a channel',
        async () => {
          await rail('Channels')();
          await openGeneral(driver);
        },
        '#composer-input',
      ],
    ];
    for (const [view, open, shown] of views) {
      await open();
      await until(view, () => driver.findElement(By.css(shown)));
      const beneath = await driver.executeScript<string[]>(
        `const launcher = arguments[0];
         const box = launcher.getBoundingClientRect();
         const interactive = 'a[href], button, input, textarea, select, [role="button"], [role="link"], [role="menuitem"], [contenteditable="true"], [tabindex]:not([tabindex="-1"])';
         const found = new Set();
         for (const fx of [0.15, 0.5, 0.85]) for (const fy of [0.15, 0.5, 0.85]) {
           const stack = document.elementsFromPoint(box.left + box.width * fx, box.top + box.height * fy);
           // What lies under the launcher; a dialog over it hides it as well as what it covers.
           const mine = stack.findLastIndex((element) => launcher.contains(element));
           for (const element of mine < 0 ? [] : stack.slice(mine + 1)) {
             if (element === document.body || element === document.documentElement) continue;
             const scrolls = ['auto', 'scroll'].includes(getComputedStyle(element).overflowY);
             if (element.matches(interactive) || scrolls)
               found.add(element.tagName.toLowerCase() + (element.id ? '#' + element.id : '') + ' ' + (element.getAttribute('aria-label') ?? element.textContent.trim().slice(0, 30)));
           }
         }
         return [...found];`,
        launcher,
      );
      expect.soft(beneath, `under the launcher in ${view}`).toEqual([]);
    }
    await photographBothModes(driver, 'chief-panel-launcher');
  }, 120_000);
});
