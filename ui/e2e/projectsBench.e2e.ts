// What projects cost the window, printed rather than asserted: run with
// BRIVET_BENCH=1 (scripts/bench.sh). A home holds 50 projects of 20 links
// each, a Brivet assigned to 8 of them with saved briefs, and a channel
// folder of 200 sub-folders. Measured in the page: the projects view opened
// from the channels until the selected project's links are drawn and two
// frames have passed (the store has answered already: this is the view's
// own drawing); the native calls the project prompt adds to a turn; and from
// "!" typed in the composer until the first folder suggestion shows, first
// and then again with the listing cached. With BRIVET_BENCH_BEFORE_BINARY
// naming an earlier build, the same is measured there, launches taking turns.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, describe, it } from 'vitest';
import { makeHome, startApp, type App, type Home } from './harness';
import { loadAverages } from './processes';
import { clearComposer, openGeneral, script, storedScope, type, type Scope } from './support/conversationPage';
import { measureInApp } from './support/pageFeel';

const PROJECTS = 50;
const LINKS = 20;
const ROUNDS = 7;
const beforeBinary = process.env.BRIVET_BENCH_BEFORE_BINARY;

// In the page: the projects and their links, made through the store's own command.
const FILL = `
  const invoke = (name, body) => window.__brivetHost.invoke(name, body);
  let data = await invoke('load_projects', { scope: args.scope });
  for (let index = data.projects.length; index < args.projects; index += 1) {
    data = await invoke('change_projects', { scope: args.scope, change: { kind: 'create', name: 'Project ' + index } });
    const id = data.projects.at(-1).id;
    const notes = 'Launch notes and decisions. '.repeat(60);
    await invoke('change_projects', { scope: args.scope, change: { kind: 'update', projectId: id, name: 'Project ' + index, description: notes } });
    for (let link = 0; link < args.links; link += 1)
      await invoke('change_projects', { scope: args.scope, change: { kind: 'addLink', projectId: id,
        provider: link % 2 ? 'claude' : 'codex', title: 'Session ' + link, url: 'https://example.test/' + index + '/' + link } });
    if (index < 8)
      await invoke('change_projects', { scope: args.scope, change: { kind: 'assignBrivet', projectId: id, brivetId: args.brivetId, assigned: true } });
  }
  return (await invoke('load_projects', { scope: args.scope })).projects.map((project) => project.id);
`;

// In the page: from the rail's Projects button to the project's links drawn, two frames later.
const OPEN_PROJECTS = `
  const rail = (label) => document.querySelector('#workspace-rail [aria-label="' + label + '"]');
  rail('Channels').click();
  while (document.getElementById('projects-pane')) await frame();
  await pause(300);
  const started = performance.now();
  rail('Projects').click();
  while (!document.getElementById('project-session-list')) await frame();
  await frame();
  await frame();
  return Math.round(performance.now() - started);
`;

// In the page: the two native calls the project prompt makes each turn (the project list,
// then the Brivet's context of up to 8 projects with their briefs).
const PROMPT_CALLS = `
  const invoke = (name, body) => window.__brivetHost.invoke(name, body);
  const started = performance.now();
  const data = await invoke('load_projects', { scope: args.scope });
  const ids = data.projects.filter((project) => project.brivetIds.includes(args.brivetId)).map((project) => project.id);
  await invoke('brivet_project_context', { scope: args.scope, brivetId: args.brivetId, projectIds: ids.slice(0, 8), includeBrief: true });
  return performance.now() - started;
`;

// In the page: notes when the next key goes down in the composer and when the first folder
// suggestion shows after it; the key itself is typed through the driver.
const ARM_BANG = `
  const input = document.getElementById('composer-input');
  const timing = (window.__bangTiming = {});
  input.addEventListener('keydown', () => { timing.key ??= performance.now(); }, { capture: true, once: true });
  const shown = () => document.querySelector('[role="listbox"][aria-label="Directories"] [role="option"]');
  const tick = () => { if (timing.key !== undefined && shown()) timing.shown = performance.now(); else requestAnimationFrame(tick); };
  requestAnimationFrame(tick);
`;

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;
const fastest = (values: number[]) => Math.min(...values);

async function measure(app: App, scope: Scope): Promise<Record<string, unknown>> {
  const { driver } = app;
  await driver.manage().setTimeouts({ script: 600_000 });
  const brivetId = 'brivet-hermes';
  await measureInApp(driver, FILL, { scope, projects: PROJECTS, links: LINKS, brivetId });
  const views: number[] = [];
  for (let round = 0; round < ROUNDS; round += 1) views.push(await measureInApp<number>(driver, OPEN_PROJECTS));
  const prompt: number[] = [];
  for (let round = 0; round < ROUNDS; round += 1)
    prompt.push(await measureInApp<number>(driver, PROMPT_CALLS, { scope, brivetId }));
  await script(driver, 'document.querySelector(\'#workspace-rail [aria-label="Channels"]\').click()');
  await openGeneral(driver);
  const bang: number[] = [];
  for (let round = 0; round < ROUNDS; round += 1) {
    await script(driver, ARM_BANG);
    await type(driver, '!');
    const timing = () => script<{ key?: number; shown?: number }>(driver, 'return window.__bangTiming');
    await driver.wait(async () => (await timing()).shown !== undefined, 20_000);
    const { key, shown } = await timing();
    bang.push(Math.round(shown! - key!));
    await clearComposer(driver);
    await driver.wait(
      async () => !(await script<boolean>(driver, 'return !!document.querySelector(\'[aria-label="Directories"]\')')),
      20_000,
    );
  }
  return {
    projectsViewMs: { fastest: fastest(views), median: median(views) },
    projectPromptNativeCallsMs: { fastest: +fastest(prompt).toFixed(1), median: +median(prompt).toFixed(1) },
    bangFirstSuggestionMs: { cold: bang[0], warmFastest: fastest(bang.slice(1)), warmMedian: median(bang.slice(1)) },
  };
}

describe.runIf(process.env.BRIVET_BENCH === '1')('projects benchmark', () => {
  const homes: Home[] = [];
  let app: App | undefined;

  afterAll(async () => {
    await app?.stop();
    for (const home of homes) home.remove();
  });

  it('measures the projects view, the project prompt and "!" suggestions', async () => {
    const lines: string[] = [];
    const builds: [string, string | undefined][] = beforeBinary
      ? [
          ['before', beforeBinary],
          ['after', undefined],
          ['before', beforeBinary],
          ['after', undefined],
        ]
      : [['this build', undefined]];
    for (const [build, binary] of builds) {
      const home = makeHome();
      homes.push(home);
      const folder = join(home.root, 'launch');
      for (let index = 0; index < 200; index += 1)
        mkdirSync(join(folder, `area-${index}`, 'inner'), { recursive: true });
      app = binary ? await startApp(home, [], binary) : await startApp(home);
      const scope = await storedScope(app.driver);
      const key = JSON.stringify({ workspaceId: scope.workspaceId, userId: scope.userId, apiOrigin: scope.apiOrigin });
      await script(
        app.driver,
        'localStorage.setItem("brivet.directory-settings.v1", arguments[0])',
        JSON.stringify({ [key]: { channels: { 'channel-general': folder }, remotes: [] } }),
      );
      const figures = await measure(app, scope);
      lines.push(`projects benchmark ${JSON.stringify({ build, ...figures, loadAverages: loadAverages() })}`);
      await app.stop();
      app = undefined;
    }
    console.log(lines.join('\n'));
  }, 3_600_000);
});
