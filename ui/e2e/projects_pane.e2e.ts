// The projects view in the real window: a project created, renamed and
// annotated, links added, a Codex session imported and a folder granted
// through the native choosers (answered by the end-to-end build's hook), a
// Brivet assigned (and listed by agents.context over the socket), and the
// project deleted; photographed light and dark.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Key, until } from 'selenium-webdriver';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { invokeInPage, makeHome, photographBothModes, startApp, type App, type Home } from './harness';
import { cliRequestOnceServed, removeSocket, waitForSocketFree } from './support/cliClient';
import { untilFresh } from './support/conversationPage';
import { waitForWorkspaceScope, type WorkspaceScope } from './workspaceScope';

const UI_WAIT_MS = 20_000;
const sessionId = '0b6e2a4c-8d1f-4e3a-9c5b-fedcba987654';

interface StoredProject {
  id: string;
  name: string;
  description: string;
  links: { title: string; source: { kind: string } }[];
  directories: { id: string; path: string }[];
  brivetIds: string[];
}

describe('the projects view', () => {
  let home: Home;
  let app: App;
  let scope: WorkspaceScope;
  let createdDir = false;
  let granted: string;
  let sessionFile: string;

  beforeAll(async () => {
    createdDir = await waitForSocketFree();
    home = makeHome();
    granted = join(home.root, 'apollo');
    mkdirSync(granted, { recursive: true });
    const sessions = join(home.root, '.codex', 'sessions', '2026', '12', '14');
    mkdirSync(sessions, { recursive: true });
    sessionFile = join(sessions, `rollout-2026-12-14T10-00-00-${sessionId}.jsonl`);
    writeFileSync(
      sessionFile,
      JSON.stringify({ type: 'session_meta', payload: { id: sessionId, cwd: granted } }) + '\n',
    );
    app = await startApp(home);
    scope = await waitForWorkspaceScope(app);
  });

  afterAll(async () => {
    await app?.stop();
    home?.remove();
    removeSocket(createdDir);
  });

  const driver = () => app.driver;
  const byId = (id: string) => driver().wait(until.elementLocated({ id }), UI_WAIT_MS);
  // Scrolled into view first: the pane is taller than the window.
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
  // Read by id each time: the pane re-renders its rows after every change.
  const textOf = async (id: string) => {
    await byId(id);
    return driver().executeScript<string>('return document.getElementById(arguments[0])?.textContent ?? ""', id);
  };
  const waitFor = (check: () => Promise<boolean>) => driver().wait(check, UI_WAIT_MS);
  const activeId = () => driver().executeScript<string>('return document.activeElement?.id ?? ""');
  const focusReaches = (id: string) =>
    driver().wait(async () => (await activeId()) === id, UI_WAIT_MS, `The focus never reached ${id}.`);
  const stored = async (): Promise<StoredProject[]> => {
    const answer = await invokeInPage(driver(), 'load_projects', { scope });
    return (answer.value as { projects: StoredProject[] }).projects;
  };
  const enabled = async (id: string) => (await byId(id)).isEnabled();

  it('creates, edits, links, grants, assigns and deletes a project', async () => {
    await (
      await driver().wait(until.elementLocated({ css: '#workspace-rail [aria-label="Projects"]' }), UI_WAIT_MS)
    ).click();
    await waitFor(async () => (await textOf('project-list')).includes('No projects yet.'));
    expect(await textOf('projects-pane')).toContain('Create a project to organize its directories and session links.');

    await click('create-project');
    expect(await enabled('create-project-submit')).toBe(false);
    await type('create-project-name', 'Apollo');
    await click('create-project-submit');
    await waitFor(async () => (await stored()).length === 1);
    const [created] = await stored();
    await waitFor(async () =>
      (await byId(`project-select-${created!.id}`)).getAttribute('aria-current').then((v) => v === 'true'),
    );
    expect(await textOf('projects-pane')).toContain('Apollo');

    // Rename and annotate; the save is off until something differs.
    expect(await enabled('project-save')).toBe(false);
    await type('project-name', 'Apollo launch');
    await type('project-description', 'Ship the launch on Friday.');
    // Saved from the keyboard: the save turns itself off, and the focus goes to the name, not the page.
    await (await byId('project-description')).sendKeys(Key.TAB);
    await focusReaches('project-save');
    await driver().switchTo().activeElement().sendKeys(Key.ENTER);
    await waitFor(async () => (await stored())[0]!.name === 'Apollo launch');
    expect((await stored())[0]!.description).toBe('Ship the launch on Friday.');
    await waitFor(async () => !(await enabled('project-save')));
    await focusReaches('project-name');

    // The provider chosen from the keyboard: the list opens on the chosen one, the arrow moves, Enter picks.
    const provider = await byId('project-link-provider');
    await driver().executeScript('arguments[0].scrollIntoView({ block: "center" }); arguments[0].focus()', provider);
    await provider.sendKeys(Key.ARROW_DOWN);
    await waitFor(async () => (await textOf('project-link-provider-option-0')).includes('Codex'));
    await waitFor(async () =>
      driver()
        .executeScript<string | undefined>('return document.activeElement?.textContent')
        .then((text) => text === 'Codex'),
    );
    await driver().switchTo().activeElement().sendKeys(Key.ARROW_DOWN);
    await photographBothModes(driver(), 'projects-provider-open');
    await driver().switchTo().activeElement().sendKeys(Key.ENTER);
    await waitFor(async () => (await driver().findElements({ id: 'project-link-provider-listbox' })).length === 0);
    expect(await textOf('project-link-provider')).toContain('Claude');

    // A web link has "Open"; a Codex thread link does not.
    await type('project-link-title', 'Launch plan');
    await type('project-link-url', 'https://example.test/plan');
    await click('project-add-link');
    await waitFor(async () => (await stored())[0]!.links.length === 1);
    expect((await stored())[0]!.links[0]).toMatchObject({ provider: 'claude', title: 'Launch plan' });
    // The form empties in the render after the store took the link.
    await waitFor(async () => (await (await byId('project-link-title')).getAttribute('value')) === '');
    // A link the store refuses: its sentence stays in sight above the form, far down the pane.
    await type('project-link-title', 'Broken');
    await type('project-link-url', 'notaurl');
    await click('project-add-link');
    await waitFor(async () => (await textOf('projects-error')) === 'Enter an HTTP(S) link or a Codex chat link.');
    const inSight = await driver().executeScript<{ pane: number; error: number; bottom: number }>(
      `const pane = document.getElementById('projects-pane');
       return { pane: pane.scrollTop, error: document.getElementById('projects-error').getBoundingClientRect().top - pane.getBoundingClientRect().top, bottom: pane.clientHeight };`,
    );
    expect(inSight.pane).toBeGreaterThan(0);
    expect(inSight.error).toBeGreaterThanOrEqual(0);
    expect(inSight.error).toBeLessThan(inSight.bottom);
    await photographBothModes(driver(), 'projects-link-refused');
    expect((await stored())[0]!.links).toHaveLength(1);
    // The thread link is Codex's: the provider chosen back with the closed field's Left key.
    await (await byId('project-link-provider')).sendKeys(Key.ARROW_LEFT);
    await waitFor(async () => (await textOf('project-link-provider')).includes('Codex'));
    await type('project-link-title', 'Codex thread');
    await type('project-link-url', 'thread://019b0e5c-52a1-7f3e-8a4b-1c2d3e4f5a6b');
    await click('project-add-link');
    await waitFor(async () => (await stored())[0]!.links.length === 2);
    const [web, thread] = (await stored())[0]!.links as unknown as { id: string }[];
    await byId(`project-link-${web!.id}-open`);
    // The rows are still being drawn anew after the add: the driver may find a node replaced meanwhile.
    expect(await untilFresh(() => driver().findElements({ id: `project-link-${thread!.id}-open` }))).toHaveLength(0);
    expect(await textOf(`project-link-${thread!.id}-copy`)).toBe('Copy link');

    // A session imported through the file chooser.
    await invokeInPage(driver(), 'test_answer_next_chooser', { kind: 'chosen', path: sessionFile });
    await click('project-import-codex');
    await waitFor(async () => (await stored())[0]!.links.length === 3);
    const session = (await stored())[0]!.links[2] as unknown as { id: string };
    expect(await textOf(`project-link-${session.id}`)).toContain(`Codex · ${sessionId}`);
    expect(await textOf(`project-link-${session.id}-copy`)).toBe('Copy resume command');

    // A local folder granted through the folder chooser; a cancelled chooser changes nothing.
    await invokeInPage(driver(), 'test_answer_next_chooser', { kind: 'cancelled' });
    await click('project-grant-directory');
    await waitFor(async () => enabled('project-grant-directory'));
    await invokeInPage(driver(), 'test_answer_next_chooser', { kind: 'chosen', path: granted });
    await click('project-grant-directory');
    await waitFor(async () => (await textOf('project-directories')).includes(granted));
    expect((await stored())[0]!.directories.map((directory) => directory.path)).toEqual([granted]);
    expect(await textOf('project-directories')).toContain('Local folder');

    // Assigned from the pane, and listed by agents.context over the socket.
    await click('project-assign-brivet-hermes');
    await waitFor(async () => (await stored())[0]!.brivetIds.includes('brivet-hermes'));
    const context = await cliRequestOnceServed({ command: 'agents.context' });
    expect(context).toMatchObject({
      ok: true,
      result: { projects: [{ id: created!.id, name: 'Apollo launch', brivetIds: ['brivet-hermes'] }] },
    });

    await driver().executeScript('document.getElementById("project-directory-access").scrollIntoView()');
    await photographBothModes(driver(), 'projects-pane-access');

    // The Brivet works in the project's folder, chosen on its page.
    const grantId = (await stored())[0]!.directories[0]!.id;
    const openRail = async (label: string) =>
      (
        await driver().wait(until.elementLocated({ css: `#workspace-rail [aria-label="${label}"]` }), UI_WAIT_MS)
      ).click();
    await driver().executeScript('location.hash = arguments[0]', '#/brivets/brivet-hermes');
    await byId('brivet-directory-access');
    await waitFor(async () => (await textOf('brivet-assigned-projects')).includes('From Apollo launch'));
    const trigger = await driver().findElement({ css: '#brivet-directory-access [data-slot="trigger"]' });
    await driver().executeScript('arguments[0].scrollIntoView({ block: "center" })', trigger);
    // Chosen from the keyboard: the field keeps the focus while the choice saves.
    await driver().executeScript('arguments[0].focus()', trigger);
    await trigger.sendKeys(Key.ENTER);
    const apollo = `Apollo launch · Local · ${granted}`;
    await driver().wait(until.elementLocated({ xpath: `//li[@role="option"][contains(., "${apollo}")]` }), UI_WAIT_MS);
    const focusedOption = () =>
      driver().executeScript<string>('return document.activeElement?.closest(\'[role="option"]\')?.textContent ?? ""');
    for (let step = 0; step < 8 && !(await focusedOption()).includes(apollo); step += 1) {
      await driver().switchTo().activeElement().sendKeys(Key.ARROW_DOWN);
    }
    // A field turned off while the choice saves drops the focus whenever the save outlasts the closing list.
    await driver().executeScript(
      `const trigger = arguments[0];
       window.__triggerTurnedOff = false;
       new MutationObserver((records) => {
         if (records.some((record) => trigger.hasAttribute(record.attributeName))) window.__triggerTurnedOff = true;
       }).observe(trigger, { attributes: true, attributeFilter: ['data-disabled'] });`,
      trigger,
    );
    await driver().switchTo().activeElement().sendKeys(Key.ENTER);
    const hermesDirectory = async () => {
      const answer = await invokeInPage(driver(), 'load_projects', { scope });
      return (answer.value as { brivets: Record<string, { workingDirectory: string | null }> }).brivets['brivet-hermes']
        ?.workingDirectory;
    };
    await waitFor(async () => (await hermesDirectory()) === grantId);
    await waitFor(() => driver().executeScript<boolean>('return document.activeElement === arguments[0]', trigger));
    expect(await driver().executeScript('return window.__triggerTurnedOff')).toBe(false);
    await driver().executeScript(
      'document.getElementById("brivet-directory-access").scrollIntoView({ block: "center" })',
    );
    await photographBothModes(driver(), 'brivet-directory-access');

    // Revoking the grant leaves the Brivet's choice unavailable.
    await openRail('Projects');
    await click(`project-revoke-${grantId}`);
    await waitFor(async () => (await stored())[0]!.directories.length === 0);
    await driver().executeScript('location.hash = arguments[0]', '#/brivets/brivet-hermes');
    await waitFor(async () =>
      (await textOf('brivet-directory-access')).includes('Unavailable directory — choose another workspace'),
    );
    expect(await textOf('brivet-directory-access')).toContain(
      'The selected directory was revoked or is no longer assigned. Choose another workspace.',
    );
    await driver().executeScript(
      'document.getElementById("brivet-directory-access").scrollIntoView({ block: "center" })',
    );
    await photographBothModes(driver(), 'brivet-directory-unavailable');
    await openRail('Projects');

    await byId('projects-pane');
    await driver().executeScript('document.getElementById("projects-pane").scrollTop = 0');
    await photographBothModes(driver(), 'projects-pane');

    // The question takes the focus to its safe answer; Escape closes it and gives the focus back.
    await click('project-delete');
    await focusReaches('project-delete-cancel');
    await driver().switchTo().activeElement().sendKeys(Key.ESCAPE);
    await focusReaches('project-delete');
    await click('project-delete');
    await click('project-delete-confirm');
    await waitFor(async () => (await stored()).length === 0);
    await waitFor(async () => (await textOf('project-list')).includes('No projects yet.'));
    // The deleted project's controls are gone: the focus waits on "Create project".
    await focusReaches('create-project');
    await photographBothModes(driver(), 'projects-empty');
  }, 120_000);
});
