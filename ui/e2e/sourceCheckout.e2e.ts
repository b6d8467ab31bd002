// A panel run against this repository as a person clones it: a fresh clone of
// the repository under a name of its own, named to the application as its
// desktop checkout only. The project root is the checkout itself, the agent
// works in it, and what it changed is committed there with a release tag.
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { invokeInPage, makeHome, startApp, type App, type Home } from './harness';
import { git, installFakeAgents, recordRunEvents, waitForRunDone } from './support/agentHome';

const repository = resolve(__dirname, '../..');

describe('the source checkout', () => {
  let home: Home;
  let app: App;
  let checkout: string;

  beforeAll(async () => {
    home = makeHome();
    installFakeAgents(home);
    checkout = join(home.root, 'my brivet');
    execFileSync('git', ['clone', '--quiet', '--no-hardlinks', repository, checkout], { env: home.env });
    home.env.BRIVET_DESKTOP_DIR = checkout;
    delete home.env.BRIVET_PROJECT_DIR;
    app = await startApp(home);
    await recordRunEvents(app.driver);
  }, 120_000);

  afterAll(async () => {
    await app?.stop();
    home?.remove();
  });

  it('runs a panel agent in a clone of this repository and commits what it changed there', async () => {
    const started = await invokeInPage(app.driver, 'run_agent', {
      runId: 'codex-checkout-1',
      agent: 'codex',
      model: null,
      prompt: 'say working in the checkout\nwrite docs-from-the-panel.md\n',
      fullAccess: false,
      planSeed: '# codex-checkout-1\nstatus: planned\n',
      commitMessage: 'Codex: a note from the panel',
    });
    expect(started).toEqual({ ok: true, value: 'codex-checkout-1' });

    const events = await waitForRunDone(app.driver, 'codex-checkout-1');
    expect(events.map(([kind, payload]) => (kind === 'line' ? payload.line : kind))).toEqual([
      'working in the checkout',
      'done',
    ]);
    expect(events.at(-1)![1]).toMatchObject({
      code: 0,
      changedFiles: ['docs-from-the-panel.md'],
      commit: 'v0.1.1',
      commitError: null,
    });
    // The agent ran in the checkout itself, and the commit is the checkout's own.
    expect(readFileSync(join(checkout, 'docs-from-the-panel.md'), 'utf8')).toBe('written by the agent\n');
    expect(git(checkout, home, 'log', '-1', '--format=%s', 'v0.1.1')).toBe('Codex: a note from the panel');
    const committed = git(checkout, home, 'show', '--name-only', '--format=', 'v0.1.1').split('\n');
    expect(committed).toEqual(['.brivet/agents/.gitignore', '.brivet/agents/PROTOCOL.md', 'docs-from-the-panel.md']);
    expect(existsSync(join(checkout, '.brivet/agents/history/codex-checkout-1.md'))).toBe(true);
    expect(git(checkout, home, 'status', '--porcelain')).toBe('');
  });
});
