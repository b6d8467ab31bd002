// An SSH workspace connected from the projects view against the loopback
// sshd: the connection checked, the repository validated, the folder granted,
// and the granted folder checked again; photographed light and dark.
import { Key, until } from 'selenium-webdriver';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { invokeInPage, makeHome, photographBothModes, startApp, type App, type Home } from './harness';
import { sshdInstalled, startLoopbackSsh, type LoopbackSsh } from './support/loopbackSsh';
import { waitForWorkspaceScope, type WorkspaceScope } from './workspaceScope';

const UI_WAIT_MS = 30_000;

interface StoredProject {
  id: string;
  directories: { id: string; path: string; sshHost?: string }[];
}

describe.skipIf(!sshdInstalled)('an SSH workspace in the projects view', () => {
  let home: Home;
  let ssh: LoopbackSsh;
  let app: App;
  let scope: WorkspaceScope;

  beforeAll(async () => {
    home = makeHome();
    ssh = await startLoopbackSsh(home);
    app = await startApp(home);
    scope = await waitForWorkspaceScope(app);
  });

  afterAll(async () => {
    await app?.stop();
    ssh?.stop();
    home?.remove();
  });

  const driver = () => app.driver;
  const byId = (id: string) => driver().wait(until.elementLocated({ id }), UI_WAIT_MS);
  const click = async (id: string) => {
    const element = await byId(id);
    await driver().executeScript('arguments[0].scrollIntoView({ block: "center" })', element);
    await driver().wait(until.elementIsEnabled(element), UI_WAIT_MS, `${id} stays disabled`);
    await element.click();
  };
  const type = async (id: string, text: string) => {
    const field = await byId(id);
    await field.sendKeys(Key.chord(Key.CONTROL, 'a'));
    await field.sendKeys(Key.BACK_SPACE);
    await field.sendKeys(text);
  };
  const textOf = (id: string) =>
    driver().executeScript<string>('return document.getElementById(arguments[0])?.textContent ?? ""', id);
  const waitFor = (check: () => Promise<boolean>) => driver().wait(check, UI_WAIT_MS);
  const stored = async (): Promise<StoredProject[]> => {
    const answer = await invokeInPage(driver(), 'load_projects', { scope });
    return (answer.value as { projects: StoredProject[] }).projects;
  };
  const prefix = 'project-remote-workspace';

  it('checks the host, validates the folder, grants it and checks it again', async () => {
    await invokeInPage(driver(), 'change_projects', { scope, change: { kind: 'create', name: 'Apollo' } });
    // Made behind the page's back: tell its project store, as the page's own tools do.
    await driver().executeScript("window.dispatchEvent(new Event('brivet-projects-changed'))");
    await (
      await driver().wait(until.elementLocated({ css: '#workspace-rail [aria-label="Projects"]' }), UI_WAIT_MS)
    ).click();
    const [project] = await stored();
    await click(`project-select-${project!.id}`);

    await click(`${prefix}-open`);
    await type(`${prefix}-host`, '-oProxyCommand=x');
    await waitFor(async () =>
      (await driver().executeScript<string>('return document.body.textContent')).includes(
        'Use an SSH config alias, such as devbox.',
      ),
    );
    expect(await (await byId(`${prefix}-check`)).isEnabled()).toBe(false);

    await type(`${prefix}-host`, ssh.alias);
    expect(await textOf(`${prefix}-check`)).toBe('Check connection');
    await click(`${prefix}-check`);
    await waitFor(async () => (await textOf(`${prefix}-result`)).includes('Connection checked'));
    expect(await textOf(`${prefix}-path-needed`)).toBe(
      'Enter the repository path and check the workspace before granting access.',
    );
    expect(await (await byId(`${prefix}-grant`)).isEnabled()).toBe(false);

    await type(`${prefix}-path`, `${ssh.repository}/`);
    expect(await textOf(`${prefix}-check`)).toBe('Check workspace');
    await click(`${prefix}-check`);
    await waitFor(async () => (await textOf(`${prefix}-result`)).includes(`${ssh.alias}:${ssh.repository}`));
    expect(await textOf(`${prefix}-result-tool-codex`)).toContain('CLI available');
    await photographBothModes(driver(), 'remote-workspace-connect');

    // Editing the path drops the result until the new path is checked.
    await (await byId(`${prefix}-path`)).sendKeys('x');
    await waitFor(async () => (await driver().findElements({ id: `${prefix}-result` })).length === 0);
    expect(await (await byId(`${prefix}-grant`)).isEnabled()).toBe(false);
    await type(`${prefix}-path`, ssh.repository);
    await click(`${prefix}-check`);
    await waitFor(async () => (await textOf(`${prefix}-result`)).includes('Connection checked'));

    await click(`${prefix}-grant`);
    await waitFor(async () => (await stored())[0]!.directories.length === 1);
    const [directory] = (await stored())[0]!.directories;
    expect(directory).toMatchObject({ sshHost: ssh.alias, path: ssh.repository });
    await waitFor(async () => (await driver().findElements({ id: `${prefix}-host` })).length === 0);

    const check = `project-ssh-${directory!.id}`;
    await click(`${check}-check`);
    await waitFor(async () => (await textOf(`${check}-result`)).includes('Connection checked'));
    expect(await textOf(`${check}-result`)).toContain(`${ssh.alias}:${ssh.repository}`);
    await photographBothModes(driver(), 'remote-workspace-check');
    await click(`${check}-close`);
  });
});
