// A private HOME for coding-agent runs: fake `codex` and `claude` programs
// first on the search path, a git identity, and a source checkout that is a
// git repository, named to the application through BRIVET_PROJECT_DIR.
import { execFileSync } from 'node:child_process';
import { chmodSync, copyFileSync, mkdirSync, renameSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import type { WebDriver } from 'selenium-webdriver';
import type { Home } from '../harness';

const fakeAgent = resolve(__dirname, '../../../tests/agent_runs/fakes/fake_agent.sh');

export function git(dir: string, home: Home, ...args: string[]): string {
  return execFileSync('git', args, { cwd: dir, env: home.env, encoding: 'utf8' }).trim();
}

/** Puts the fake agents first on the HOME's search path and gives git an identity. */
export function installFakeAgents(home: Home): void {
  mkdirSync(join(home.root, '.local/bin'), { recursive: true });
  for (const name of ['codex', 'claude']) copyFileSync(fakeAgent, join(home.root, '.local/bin', name));
  writeFileSync(join(home.root, '.gitconfig'), '[user]\n\tname = Test Person\n\temail = test@example.com\n');
}

/** The model the installed Codex lists in its cache, as a picker shows it. */
export const INSTALLED_CODEX_MODEL = { slug: 'gpt-5.9-codex', name: 'GPT-5.9 Codex (installed)' };

/** The installed Codex's model cache in the HOME: one listed model and one hidden from pickers. */
export function writeCodexModelsCache(home: Home): void {
  mkdirSync(join(home.root, '.codex'), { recursive: true });
  writeFileSync(
    join(home.root, '.codex', 'models_cache.json'),
    JSON.stringify({
      models: [
        { slug: INSTALLED_CODEX_MODEL.slug, display_name: INSTALLED_CODEX_MODEL.name, visibility: 'list' },
        { slug: 'gpt-5.9-codex-internal', display_name: 'Internal', visibility: 'hide' },
      ],
    }),
  );
}

/** Prepares the HOME (before the application starts) and returns the project root. */
export function prepareAgentHome(home: Home): string {
  const project = join(home.root, 'project');
  home.env.BRIVET_PROJECT_DIR = project;
  delete home.env.BRIVET_DESKTOP_DIR;
  installFakeAgents(home);
  for (const marker of ['ui/package.json', 'CMakeLists.txt', 'src/app/run.cpp', 'scripts/install-app.mjs']) {
    mkdirSync(dirname(join(project, marker)), { recursive: true });
    writeFileSync(join(project, marker), 'marker\n');
  }
  writeFileSync(join(project, 'README.md'), 'readme\n');
  git(project, home, 'init', '-q', '-b', 'main');
  git(project, home, 'add', '-A');
  git(project, home, 'commit', '-q', '-m', 'start');
  return project;
}

export type RunEvent = ['line' | 'done', { runId: string; [key: string]: unknown }];

/** Has the page keep every run's line and done events, in the order they came. */
export async function recordRunEvents(driver: WebDriver): Promise<void> {
  await driver.executeScript(`
    window.__agentEvents = [];
    window.__brivetHost.listen('chief-of-staff://line', (p) => window.__agentEvents.push(['line', p]));
    window.__brivetHost.listen('chief-of-staff://done', (p) => window.__agentEvents.push(['done', p]));
  `);
}

/** The events of one run that the page has seen so far. */
export async function runEventsOf(driver: WebDriver, runId: string): Promise<RunEvent[]> {
  const all = await driver.executeScript<RunEvent[]>('return window.__agentEvents');
  return all.filter(([, payload]) => payload.runId === runId);
}

/** Waits for the run's done event and answers all its events. */
export async function waitForRunDone(driver: WebDriver, runId: string): Promise<RunEvent[]> {
  const deadline = Date.now() + 30_000;
  while (Date.now() < deadline) {
    const events = await runEventsOf(driver, runId);
    if (events.some(([kind]) => kind === 'done')) return events;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`no done event for ${runId}`);
}

/**
 * A git repository laid out as the application's own source checkout (the
 * interface's manifest where it has lived and where it lives, the native
 * build manifest and entry source, the installer), named to the application
 * through BRIVET_DESKTOP_DIR: what Workspace Code jobs clone. Call it after
 * `prepareAgentHome` and before the application starts.
 */
export function prepareSourceCheckout(home: Home): string {
  const source = join(home.root, 'source');
  for (const marker of [
    'package.json',
    'ui/package.json',
    'CMakeLists.txt',
    'src/main.cpp',
    'src/app/run.cpp',
    'scripts/install-app.mjs',
  ]) {
    mkdirSync(dirname(join(source, marker)), { recursive: true });
    writeFileSync(join(source, marker), 'marker\n');
  }
  git(source, home, 'init', '-q', '-b', 'main');
  git(source, home, 'add', '-A');
  git(source, home, 'commit', '-q', '-m', 'start');
  home.env.BRIVET_DESKTOP_DIR = source;
  return source;
}

/**
 * The job's agent sees the Chief's task as a JSON string; this `codex` turns
 * its escaped line breaks back into lines, so the fake agent follows the
 * instructions the scripted Chief wrote into the task.
 */
export function followTaskLines(home: Home): void {
  const bin = join(home.root, '.local/bin');
  renameSync(join(bin, 'codex'), join(bin, 'fake-codex'));
  writeFileSync(join(bin, 'codex'), `#!/bin/sh\nsed 's/\\\\n/\\n/g' | "${bin}/fake-codex" "$@"\n`);
  chmodSync(join(bin, 'codex'), 0o755);
}
