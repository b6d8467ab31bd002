// A private HOME for coding-agent runs: fake `codex` and `claude` programs
// first on the search path, a git identity, and a source checkout that is a
// git repository, named to the application through BRIVET_PROJECT_DIR.
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import type { Home } from '../harness';

const fakeAgent = resolve(__dirname, '../../../tests/agent_runs/fakes/fake_agent.sh');

export function git(dir: string, home: Home, ...args: string[]): string {
  return execFileSync('git', args, { cwd: dir, env: home.env, encoding: 'utf8' }).trim();
}

/** Prepares the HOME (before the application starts) and returns the project root. */
export function prepareAgentHome(home: Home): string {
  const project = join(home.root, 'project');
  home.env.BRIVET_PROJECT_DIR = project;
  delete home.env.BRIVET_DESKTOP_DIR;
  mkdirSync(join(home.root, '.local/bin'), { recursive: true });
  for (const name of ['codex', 'claude']) copyFileSync(fakeAgent, join(home.root, '.local/bin', name));
  writeFileSync(join(home.root, '.gitconfig'), '[user]\n\tname = Test Person\n\temail = test@example.com\n');
  for (const marker of ['package.json', 'CMakeLists.txt', 'src/main.cpp', 'scripts/install-app.mjs']) {
    mkdirSync(dirname(join(project, 'desktop', marker)), { recursive: true });
    writeFileSync(join(project, 'desktop', marker), 'marker\n');
  }
  writeFileSync(join(project, 'README.md'), 'readme\n');
  git(project, home, 'init', '-q', '-b', 'main');
  git(project, home, 'add', '-A');
  git(project, home, 'commit', '-q', '-m', 'start');
  return project;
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
