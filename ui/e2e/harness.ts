// Starts the real executable under the WebKitWebDriver, in a private HOME, and
// gives the test a WebDriver session on its window "main".
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { basename, join, resolve } from 'node:path';
import { Builder, type WebDriver } from 'selenium-webdriver';
import { describeProcess, descendantsOf, identityOf, isRunning, type ProcessIdentity } from './processes';

export const appBinary = resolve(process.env.BRIVET_E2E_BINARY ?? '../build/brivet-e2e');
export const artifactsDir = resolve(process.env.BRIVET_E2E_ARTIFACTS ?? '../build/test-artifacts');

export interface Home {
  root: string;
  env: NodeJS.ProcessEnv;
  remove(): void;
}

/** A fresh HOME with its own data, cache and run-time directories. */
export function makeHome(extraEnv: NodeJS.ProcessEnv = {}): Home {
  const root = mkdtempSync(join(tmpdir(), 'brivet-e2e-'));
  const run = join(root, 'run');
  mkdirSync(run, { mode: 0o700 });
  const env: NodeJS.ProcessEnv = {
    ...process.env,
    HOME: root,
    XDG_DATA_HOME: join(root, 'data'),
    XDG_CACHE_HOME: join(root, 'cache'),
    XDG_CONFIG_HOME: join(root, 'config'),
    XDG_RUNTIME_DIR: run,
    // The web process may still be writing its shader cache while a test removes the home.
    MESA_SHADER_CACHE_DISABLE: 'true',
    ...extraEnv,
  };
  return {
    root,
    env,
    // Processes of the application may still be exiting: retry for a moment.
    remove: () => rmSync(root, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 }),
  };
}

/**
 * Puts `program` first on the application's search path as `name`, through
 * the HOME's .local/bin, so a stand-in answers instead of a real tool; call
 * it before the application starts.
 */
export function putFirstOnPath(home: Home, name: string, program: string): void {
  const bin = join(home.root, '.local', 'bin');
  mkdirSync(bin, { recursive: true });
  symlinkSync(resolve(program), join(bin, name));
  home.env.PATH = `${bin}:${home.env.PATH ?? '/usr/bin:/bin'}`;
}

/** The application's data directory inside a HOME. */
export function dataDir(home: Home): string {
  return join(home.env.XDG_DATA_HOME!, 'app.brivet.desktop');
}

export type OpenRouterRoutes = Record<string, { provider: string; openrouterId: string }>;
export type FeatherlessRoutes = Record<string, { provider: string; featherlessId: string }>;

/** The route of the seeded Brivets' soul "gpt-5", as the model picker saves it. */
export const GPT_5_ROUTE: OpenRouterRoutes = { 'gpt-5': { provider: 'OpenAI', openrouterId: 'openai/gpt-5' } };

/**
 * Saves model routes into the HOME as a person would have set them up with
 * the model picker; write them before the application starts.
 */
export function seedModelRoutes(
  home: Home,
  routes: { openrouter?: OpenRouterRoutes; featherless?: FeatherlessRoutes },
) {
  const data = dataDir(home);
  mkdirSync(data, { recursive: true, mode: 0o700 });
  const files = { 'openrouter-models.json': routes.openrouter, 'featherless-models.json': routes.featherless };
  for (const [name, records] of Object.entries(files)) {
    if (records) writeFileSync(join(data, name), JSON.stringify(records), { mode: 0o600 });
  }
}

function freePort(): Promise<number> {
  return new Promise((resolvePort, reject) => {
    const server = createServer();
    server.listen(0, '127.0.0.1', () => {
      const address = server.address();
      server.close(() =>
        typeof address === 'object' && address ? resolvePort(address.port) : reject(new Error('no port')),
      );
    });
  });
}

async function waitForDriver(port: number, child: ChildProcess): Promise<void> {
  const deadline = Date.now() + 15_000;
  while (Date.now() < deadline) {
    if (child.exitCode !== null) throw new Error(`WebKitWebDriver exited with ${child.exitCode}`);
    try {
      const response = await fetch(`http://127.0.0.1:${port}/status`);
      if (response.ok) return;
    } catch {
      // not listening yet
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error('WebKitWebDriver did not start');
}

// The application and WebKit's network process, which keeps the page's
// storage (local storage, IndexedDB) and outlives the window by a moment,
// longer on a busy machine: an application started again in the same HOME
// before it has written and let go of that storage may read an older copy.
const APPLICATION_PROCESSES = new Set([basename(appBinary).slice(0, 15), 'WebKitNetworkPr']);

function applicationProcesses(driverPid: number): ProcessIdentity[] {
  return descendantsOf(driverPid)
    .map(identityOf)
    .filter((child): child is ProcessIdentity => child !== undefined && APPLICATION_PROCESSES.has(child.name));
}

/** Waits until the processes have exited; one still running after 30 s is killed and reported. */
async function untilExited(processes: ProcessIdentity[]): Promise<void> {
  const deadline = Date.now() + 30_000;
  let running = processes.filter(isRunning);
  while (running.length > 0 && Date.now() < deadline) {
    await new Promise((r) => setTimeout(r, 50));
    running = running.filter(isRunning);
  }
  if (running.length === 0) return;
  for (const child of running) process.kill(child.pid, 'SIGKILL');
  const names = running.map((child) => `${child.name} (${child.pid})`).join(', ');
  throw new Error(`Still running 30 s after the window closed: ${names}.`);
}

export interface App {
  driver: WebDriver;
  home: Home;
  /** The WebKitWebDriver process, whose child the application is. */
  driverPid: number | undefined;
  stop(): Promise<void>;
}

/** The program a core file comes from, as the core names it. */
function crashedProgram(core: string): string | undefined {
  const described = execFileSync('gdb', ['-batch', '-q', '-c', core], { encoding: 'utf8', timeout: 60_000 });
  return /^Core was generated by `([^ `']+)/m.exec(described)?.[1];
}

/**
 * Keeps a backtrace of every thread of a crashed process of the application
 * (its web process above all) in the artifacts folder. The processes run in
 * `folder` with core files allowed, where the kernel's default pattern writes
 * a crash's core as "core"; a web process's core takes gigabytes, so it is
 * removed once read.
 */
function keepCrashes(folder: string): void {
  try {
    for (const name of readdirSync(folder).filter((entry) => entry.startsWith('core'))) {
      const core = join(folder, name);
      let backtrace: string;
      try {
        const program = crashedProgram(core);
        backtrace = execFileSync(
          'gdb',
          ['-batch', '-q', '-ex', 'thread apply all bt', ...(program ? [program] : []), '-c', core],
          { encoding: 'utf8', timeout: 300_000, maxBuffer: 64 * 1024 * 1024 },
        );
      } catch (error) {
        backtrace = `No backtrace: ${String(error)}`;
      }
      const kept = join(artifactsDir, `crash-${Date.now()}-${name}.backtrace.txt`);
      mkdirSync(artifactsDir, { recursive: true });
      writeFileSync(kept, backtrace);
      console.error(`A process of the application crashed: its backtrace is in ${kept}`);
    }
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

/**
 * Starts the application through the WebDriver, with `args` after its own (another build of it when
 * `binary` is given), and waits for its page.
 */
export async function startApp(home: Home, args: string[] = [], binary = appBinary): Promise<App> {
  const port = await freePort();
  // Core files allowed, written on disk rather than in a temporary folder
  // that may be held in memory (see keepCrashes).
  mkdirSync(artifactsDir, { recursive: true });
  const cores = mkdtempSync(join(artifactsDir, 'cores-'));
  const driverProcess = spawn(
    'sh',
    ['-c', 'ulimit -c unlimited 2>/dev/null; exec WebKitWebDriver "$@"', 'sh', `--port=${port}`],
    { env: home.env, stdio: 'ignore', cwd: cores },
  );
  await waitForDriver(port, driverProcess);
  const capabilities = {
    browserName: 'Brivet',
    'webkitgtk:browserOptions': { binary, args: ['--automation', ...args] },
  };
  const driver = await openSession(
    new Builder().usingServer(`http://127.0.0.1:${port}`).withCapabilities(capabilities).build(),
    driverProcess,
  );
  searchAgainWhenStale(driver);
  await driver.wait(async () => (await driver.getCurrentUrl()).startsWith('brivet://localhost/'), 15_000);
  await driver.wait(async () => (await driver.executeScript('return document.readyState')) === 'complete', 15_000);
  return {
    driver,
    home,
    driverPid: driverProcess.pid,
    async stop() {
      const serving = driverProcess.pid === undefined ? [] : applicationProcesses(driverProcess.pid);
      try {
        await driver.quit();
      } finally {
        driverProcess.kill('SIGTERM');
        await new Promise((r) => (driverProcess.exitCode !== null ? r(null) : driverProcess.once('exit', r)));
        await untilExited(serving);
        keepCrashes(cores);
      }
    },
  };
}

// WebKitWebDriver waits for the window without end: a start that hangs
// fails here, naming what was running and where each process waited.
const SESSION_MS = 45_000;

async function openSession(session: Promise<WebDriver>, driverProcess: ChildProcess): Promise<WebDriver> {
  let timer: NodeJS.Timeout | undefined;
  const hung = new Promise<never>((_, reject) => {
    timer = setTimeout(() => {
      const started = driverProcess.pid === undefined ? [] : descendantsOf(driverProcess.pid);
      const processes = started.map(describeProcess);
      for (const pid of started) {
        try {
          process.kill(pid, 'SIGKILL');
        } catch {
          // already gone
        }
      }
      driverProcess.kill('SIGKILL');
      reject(
        new Error(
          `The window did not open within ${SESSION_MS / 1000} s; running: ${processes.join(', ') || 'nothing'}.`,
        ),
      );
    }, SESSION_MS);
  });
  try {
    return await Promise.race([session, hung]);
  } finally {
    clearTimeout(timer);
  }
}

/**
 * A search of the whole page (and `until.elementLocated`, which uses it) fails
 * when an element it found is drawn anew before its handle is made: the page
 * only re-rendered, so the search is simply made again.
 */
function searchAgainWhenStale(driver: WebDriver): void {
  const findElements = driver.findElements.bind(driver);
  driver.findElements = async (locator) => {
    for (let attempt = 0; ; attempt++) {
      try {
        return await findElements(locator);
      } catch (error) {
        if (attempt >= 4 || !(error instanceof Error) || error.name !== 'StaleElementReferenceError') throw error;
      }
    }
  };
}

/** Calls a command from inside the page; resolves with {ok, value} or {ok: false, error}. */
export async function invokeInPage(
  driver: WebDriver,
  name: string,
  args: Record<string, unknown> = {},
): Promise<{ ok: boolean; value?: unknown; error?: unknown }> {
  return driver.executeAsyncScript(
    `const [name, args, done] = arguments;
     window.__brivetHost.invoke(name, args).then(
       (value) => done({ ok: true, value }),
       (error) => done({ ok: false, error }));`,
    name,
    args,
  );
}

export interface Finished {
  code: number | null;
  stdout: string;
  stderr: string;
}

/** Runs the executable directly (no WebDriver) until it exits. */
export function runBinary(env: NodeJS.ProcessEnv, timeoutMs = 20_000): Promise<Finished> {
  return new Promise((resolveRun, reject) => {
    const child = spawn(appBinary, [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (chunk) => (stdout += chunk));
    child.stderr.on('data', (chunk) => (stderr += chunk));
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`the executable did not exit within ${timeoutMs} ms; stderr: ${stderr}`));
    }, timeoutMs);
    child.on('exit', (code) => {
      clearTimeout(timer);
      resolveRun({ code, stdout, stderr });
    });
  });
}

/**
 * Calls the page's console handle (`window.brivet[method](...args)`) and
 * resolves with its value; a rejection becomes an Error with its sentence.
 */
export async function consoleCall<T>(driver: WebDriver, method: string, ...args: unknown[]): Promise<T> {
  const result = await driver.executeAsyncScript<{ ok: boolean; value?: T; error?: string }>(
    `const [method, args, done] = [arguments[0], arguments[1], arguments[arguments.length - 1]];
     window.brivet[method](...args).then((value) => done({ ok: true, value }), (error) => done({ ok: false, error: String(error?.message ?? error) }));`,
    method,
    args,
  );
  if (!result.ok) throw new Error(result.error);
  return result.value as T;
}

/**
 * Saves what the window shows now as build/test-artifacts/<name>. The web view
 * draws it itself: WebDriver's screenshot waits for a new frame, which a page
 * painted without composited layers does not present while nothing changes.
 */
export async function saveScreenshot(driver: WebDriver, name: string): Promise<void> {
  mkdirSync(artifactsDir, { recursive: true });
  const path = join(artifactsDir, name);
  const drawn = await invokeInPage(driver, 'test_photograph_window', { path });
  if (!drawn.ok) throw new Error(`The window could not be photographed as ${name}: ${JSON.stringify(drawn.error)}`);
}

/** Lets the page paint, and the component kit's transitions end, before the window is photographed. */
async function settle(driver: WebDriver, ms: number): Promise<void> {
  await new Promise((resolve) => setTimeout(resolve, ms));
  await driver.executeAsyncScript('requestAnimationFrame(() => requestAnimationFrame(arguments[0]))');
}

/** Photographs the window once it has painted. */
export async function photograph(driver: WebDriver, name: string): Promise<void> {
  await settle(driver, 400);
  await saveScreenshot(driver, name);
}

/**
 * Photographs the window in the light and then the dark colour mode, as
 * <name>-light.png and <name>-dark.png, and leaves it light. The mode is
 * switched in place, so open dialogs stay open.
 */
export async function photographBothModes(driver: WebDriver, name: string): Promise<void> {
  for (const mode of ['light', 'dark']) {
    await driver.executeScript(
      `const root = document.documentElement;
       root.classList.toggle('dark', arguments[0] === 'dark');
       root.classList.toggle('light', arguments[0] !== 'dark');
       root.style.colorScheme = arguments[0];`,
      mode,
    );
    await settle(driver, 450);
    await saveScreenshot(driver, `${name}-${mode}.png`);
  }
  await driver.executeScript(
    "document.documentElement.classList.remove('dark'); document.documentElement.classList.add('light'); document.documentElement.style.colorScheme = 'light';",
  );
}
