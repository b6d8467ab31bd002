// A behavior tree set over the command socket while the window is still
// starting: the request is sent as soon as the page serves the socket, while
// its first sync with the version store may still run. The tree is committed,
// the behavior editor shows it, and it is still there after a reload.
import type { WebDriver } from 'selenium-webdriver';
import { afterAll, describe, expect, it } from 'vitest';
import { invokeInPage, makeHome, startApp, type App, type Home } from './harness';
import { cliRequestOnceServed, removeSocket, waitForSocketFree } from './support/cliClient';
import { waitForWorkspaceScope } from './workspaceScope';

const BRIVET = 'brivet-persephone';
const TREE = {
  version: 1,
  nodes: [
    { id: 'early', kind: 'scenario', text: 'Someone writes before the window has settled', position: { x: 0, y: 0 } },
    { id: 'answer', kind: 'response', text: 'Answer them as usual', position: { x: 340, y: 0 } },
  ],
  edges: [{ id: 'early-answer', source: 'early', target: 'answer' }],
};

async function editorShowsTree(driver: WebDriver): Promise<void> {
  await driver.executeScript('location.hash = arguments[0]', `#/brivets/${BRIVET}/workflow`);
  await driver.wait(
    async () =>
      (
        await driver.executeScript<string>("return document.querySelector('#workflow-node-early')?.textContent ?? ''")
      ).includes('Someone writes before the window has settled'),
    20_000,
  );
}

describe('a behavior tree set while the window starts', () => {
  let home: Home | undefined;
  let app: App | undefined;
  let createdDir = false;

  afterAll(async () => {
    await app?.stop();
    home?.remove();
    removeSocket(createdDir);
  });

  it('is committed, shown by the editor and kept after a reload', async () => {
    createdDir = await waitForSocketFree();
    home = makeHome();
    // Sent from the moment the socket answers, not once the window has loaded.
    const setting = cliRequestOnceServed({ command: 'behavior.set', brivet: '@persephone', workflow: TREE }, 45_000);
    app = await startApp(home);
    expect(await setting).toMatchObject({ ok: true, result: { saved: true, brivetId: BRIVET, workflow: TREE } });
    const { driver } = app;

    const scope = await waitForWorkspaceScope(app);
    const synced = await invokeInPage(driver, 'brivet_versions_sync', { scope, brivets: [] });
    const committed = (synced.value as { brivet: { id: string; workflow?: unknown } }[]).find(
      (entry) => entry.brivet.id === BRIVET,
    );
    expect(committed?.brivet.workflow).toEqual(TREE);

    await editorShowsTree(driver);
    await driver.navigate().refresh();
    await editorShowsTree(driver);
  });
});
