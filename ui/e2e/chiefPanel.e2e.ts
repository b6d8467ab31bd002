// The Chief of Staff panel in the real window, with fake agents, real git, the
// stand-in install script and a fake terminal: a request with a picked
// element and a dropped file runs, a second request is steered in, a third
// waits in the queue and runs once Escape stops the first; its commit is
// deployed and Brivet relaunches; the new instance finds another version
// running and starts a repair, which a reload marks interrupted with the
// buttons that open it in a terminal.
import { copyFileSync, existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { By, Key, Origin, type WebDriver, type WebElement } from 'selenium-webdriver';
import { afterAll, describe, expect, it } from 'vitest';
import { invokeInPage, makeHome, photographBothModes, startApp, type App, type Home } from './harness';
import { git, prepareAgentHome } from './support/agentHome';

const standInInstaller = resolve(__dirname, '../../tests/agent_runs/fakes/install_app_stand_in.mjs');

type Probe<T> = () => T | undefined | false | Promise<T | undefined | false>;

async function until<T>(what: string, probe: Probe<T>, timeout = 30_000): Promise<T> {
  const deadline = Date.now() + timeout;
  for (;;) {
    let value: T | undefined | false;
    try {
      value = await probe();
    } catch {
      value = undefined;
    }
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

const panel = (driver: WebDriver) => driver.findElement(By.id('chief-of-staff-panel'));
const editor = (driver: WebDriver) => driver.findElement(By.id('chief-of-staff-editor'));
const textOf = (driver: WebDriver, css: string) =>
  driver.executeScript<string>(
    'return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent).join("\\n")',
    css,
  );

const queuedCount = (driver: WebDriver) =>
  driver.executeScript<number>("return document.querySelectorAll('.cos-queued').length");

/** Types lines into the composer, Shift+Enter between them. */
async function typeLines(element: WebElement, lines: string[]): Promise<void> {
  for (const [index, line] of lines.entries()) {
    if (index > 0) await element.sendKeys(Key.SHIFT, Key.ENTER, Key.SHIFT);
    await element.sendKeys(line);
  }
}

function agentCalls(home: Home): { stdin: string; dir: string }[] {
  const root = join(home.root, 'agent-calls');
  if (!existsSync(root)) return [];
  return readdirSync(root)
    .map((dir) => join(root, dir))
    .filter((dir) => existsSync(join(dir, 'stdin')))
    .map((dir) => ({ dir, stdin: readFileSync(join(dir, 'stdin'), 'utf8') }));
}

describe('the Chief of Staff panel', () => {
  let home: Home;
  let app: App | undefined;

  afterAll(async () => {
    await app?.stop().catch(() => {});
    home?.remove();
  });

  it('runs, queues, steers, stops, deploys, relaunches and repairs', async () => {
    home = makeHome();
    const project = prepareAgentHome(home);
    copyFileSync(standInInstaller, join(project, 'scripts/install-app.mjs'));
    mkdirSync(join(project, 'ui/src'), { recursive: true });
    writeFileSync(join(project, 'ui/src/App.css'), 'body {}\n');
    git(project, home, 'add', '-A');
    git(project, home, 'commit', '-q', '-m', 'installer and interface');
    home.env.BRIVET_DESKTOP_DIR = project;
    writeFileSync(join(home.root, 'relaunch-answer'), 'ready');
    const terminal = join(home.root, '.local/bin/x-terminal-emulator');
    writeFileSync(terminal, '#!/bin/sh\nprintf "%s\\n" "$@" > "$HOME/terminal-argv"\nexec sleep 5\n', { mode: 0o700 });

    app = await startApp(home);
    const { driver } = app;
    await driver.manage().window().setRect({ width: 1280, height: 800 });

    // The launcher opens the panel; the empty chat says what it edits.
    const launcher = await until('the launcher', () => driver.findElement(By.id('chief-of-staff-launcher')));
    expect(await launcher.getAttribute('aria-label')).toBe('Open Chief Of Staff');
    await launcher.click();
    await until('the workspace root', async () => (await textOf(driver, '.cos-empty')).includes(`Edits ${project}`));
    await photographBothModes(driver, 'chief-panel-empty');

    // The header moves the panel; the position is kept.
    const grip = await driver.findElement(By.css('.cos-header .cos-grip'));
    const before = await (await panel(driver)).getRect();
    await driver
      .actions()
      .move({ origin: grip })
      .press()
      .move({ origin: Origin.POINTER, x: -130, y: 0 })
      .move({ origin: Origin.POINTER, x: -130, y: 0 })
      .release()
      .perform();
    const moved = await (await panel(driver)).getRect();
    expect(moved.x).toBeLessThan(before.x - 100);
    const stored = await driver.executeScript<{
      position: { x: number; y: number };
    }>("return JSON.parse(localStorage.getItem('brivet.chiefOfStaff.ui'))");
    expect([Math.round(stored.position.x), Math.round(stored.position.y)]).toEqual([
      Math.round(moved.x),
      Math.round(moved.y),
    ]);

    // Closed from the keyboard: the launcher taking its place holds the focus and opens it again where it was.
    await driver.executeScript(
      'arguments[0].focus()',
      await driver.findElement(By.css('.cos-header [aria-label="Close"]')),
    );
    await driver.switchTo().activeElement().sendKeys(Key.ENTER);
    await until(
      'the focus on the launcher',
      async () =>
        (await driver.executeScript<string>('return document.activeElement?.id')) === 'chief-of-staff-launcher',
    );
    await driver.switchTo().activeElement().sendKeys(Key.ENTER);
    expect(Math.round((await until('the panel again', () => panel(driver)).then((shown) => shown.getRect())).x)).toBe(
      Math.round(moved.x),
    );

    // A request typed with the keyboard, a picked element and a dropped file.
    const wait = join(home.root, 'never');
    await editor(driver).click();
    await typeLines(await editor(driver), ['say working', `wait ${wait}`, 'Look at ']);
    await driver.findElement(By.css('[aria-label="Select an element on the page"]')).click();
    await until('the picker notice', () => driver.findElement(By.id('chief-of-staff-picker-notice')));
    await driver.findElement(By.id('brivet-shell')).findElement(By.css('header, [role="banner"], nav')).click();
    const pill = await until('the pill', () => driver.findElement(By.css('#chief-of-staff-editor .cos-pill')));
    const selector = await pill.getAttribute('data-selector');
    expect(selector.length).toBeGreaterThan(0);
    const composerBox = await driver.findElement(By.css('.cos-composer')).getRect();
    const drop = { x: composerBox.x + 20, y: composerBox.y + 20 };
    const dropped = join(home.root, 'shot one.png');
    for (let i = 0; i < 2; i++) {
      await invokeInPage(driver, 'test_file_drop', {
        uriList: `file://${encodeURI(dropped)}\r\n`,
        ...drop,
      });
    }
    await until('the attachment', async () => (await textOf(driver, '.cos-attachment')) === 'shot one.png');
    await editor(driver).sendKeys(Key.ENTER);

    const first = await until('the first run', () =>
      agentCalls(home).find((call) => call.stdin.includes('say working')),
    );
    expect(first.stdin).toContain(`- ${selector}`);
    expect(first.stdin).toContain(
      `Attached files (read these files; inspect images as visual references):\n${JSON.stringify(dropped)}`,
    );
    await until('the streamed line', async () => (await textOf(driver, '.cos-event--raw')).includes('working'));

    // Two more requests wait in the queue; the first is steered into the run.
    await typeLines(await editor(driver), ['please use red']);
    await editor(driver).sendKeys(Key.ENTER);
    await typeLines(await editor(driver), ['say second', 'write ui/src/App.css']);
    await editor(driver).sendKeys(Key.ENTER);
    await until('two queued', async () => (await queuedCount(driver)) === 2);
    await photographBothModes(driver, 'chief-panel-running');
    await driver.findElement(By.css('.cos-queued [aria-label="Queued message options"]')).click();
    await (
      await until('Steer now', () => driver.findElement(By.xpath('//li[@role="menuitem"][.//text()="Steer now"]')))
    ).click();
    const inbox = join(project, '.brivet/agents/messages');
    const note = await until('the steering note', () => {
      const runs = existsSync(inbox) ? readdirSync(inbox) : [];
      const files = runs.flatMap((run) => readdirSync(join(inbox, run)).map((file) => join(inbox, run, file)));
      return Promise.resolve(
        files.map((file) => readFileSync(file, 'utf8')).find((text) => text.includes('please use red')),
      );
    });
    expect(note).toContain('please use red');
    await until('one queued', async () => (await queuedCount(driver)) === 1);

    // Escape stops the run; the queued request then runs, commits and tags, and deploys.
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await until('cancelled', async () => (await textOf(driver, '.cos-status')).startsWith('Cancelled'));
    const tagged = await until('the tag', () => {
      try {
        return Promise.resolve(git(project, home, 'tag', '--points-at', 'HEAD') || undefined);
      } catch {
        return Promise.resolve(undefined);
      }
    });
    expect(tagged).toBe('v0.1.1');
    expect(git(project, home, 'show', '--name-only', '--format=%s', 'v0.1.1')).toContain('ui/src/App.css');

    // The install script builds and relaunches; the application exits for the new release.
    const calls = join(home.root, 'install-calls');
    const argvs = await until(
      'the relaunch',
      () => {
        const found = existsSync(calls)
          ? readdirSync(calls).map(
              (file) =>
                (
                  JSON.parse(readFileSync(join(calls, file), 'utf8')) as {
                    argv: string[];
                  }
                ).argv,
            )
          : [];
        return Promise.resolve(found.some((argv) => argv[0] === 'relaunch') ? found : undefined);
      },
      60_000,
    );
    expect(argvs.find((argv) => argv[0] === 'build')).toEqual(['build', '0.1.1']);
    expect(argvs.find((argv) => argv[0] === 'relaunch')?.[1]).toBe('0.1.1');
    await app.stop().catch(() => {});

    // The new instance runs another version: a repair starts; the agent now just works on.
    writeFileSync(
      join(home.root, '.local/bin/codex'),
      '#!/bin/sh\nmkdir -p "$HOME/repair-calls"\ncat > "$HOME/repair-calls/$$"\nexec sleep 60\n',
      { mode: 0o755 },
    );
    app = await startApp(home, ['--brivet-deployment', '0.1.1']);
    const next = app.driver;
    await next.manage().window().setRect({ width: 1280, height: 800 });
    const reopened = await until('the reopened panel', () => next.findElement(By.id('chief-of-staff-panel')));
    const kept = await reopened.getRect();
    expect(Math.round(kept.x)).toBe(Math.round(moved.x));
    const running = ((await invokeInPage(next, 'agent_workspace')).value as { version: string }).version;
    await until('the mismatch', async () =>
      (await textOf(next, '.cos-deployment')).includes(`Expected Brivet 0.1.1, running ${running}.`),
    );
    const repairPrompt = await until('the repair run', () => {
      const dir = join(home.root, 'repair-calls');
      const files = existsSync(dir) ? readdirSync(dir) : [];
      return Promise.resolve(files.length > 0 ? readFileSync(join(dir, files[0]!), 'utf8') : undefined);
    });
    expect(repairPrompt).toContain('Repair Desktop reinstall deployment');
    await until('debugging label', async () =>
      (await textOf(next, '.cos-deployment')).includes('Debugging Desktop reinstall…'),
    );
    // The repair run stands under a request that says what it is for.
    expect(
      await next.executeScript<string>(
        "const e = [...document.querySelectorAll('.cos-agent')].at(-1)?.previousElementSibling; return e?.matches('.cos-user') ? e.textContent : ''",
      ),
    ).toBe('Repair Desktop reinstall deployment');
    await photographBothModes(next, 'chief-panel-repairing');

    // A reload interrupts the repair; its entry offers the terminal.
    await next.navigate().refresh();
    await until('interrupted', async () => (await textOf(next, '.cos-status')).includes('Interrupted'));
    expect(await textOf(next, '.cos-deployment')).toContain('Deployment interrupted when Brivet closed.');
    const codexButton = await next.findElement(
      By.xpath('(//div[contains(@class,"cos-debug")])[last()]//button[normalize-space()="Codex"]'),
    );
    await photographBothModes(next, 'chief-panel-interrupted');
    await codexButton.click();
    const argv = await until('the terminal', () =>
      Promise.resolve(
        existsSync(join(home.root, 'terminal-argv'))
          ? readFileSync(join(home.root, 'terminal-argv'), 'utf8')
          : undefined,
      ),
    );
    const script = argv.split('\n')[1]!;
    const prompts = readdirSync(dirname(script)).filter((file) => !script.endsWith(file));
    expect(readFileSync(join(dirname(script), prompts[0]!), 'utf8')).toContain(
      "I'm debugging a failed run from the Brivet desktop app's workspace code panel.",
    );
  }, 240_000);
});
