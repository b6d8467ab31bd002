// What projects cost the window, printed rather than asserted: run with
// BRIVET_BENCH=1 (scripts/bench.sh). A home holds 50 projects of 20 links
// each, a Brivet assigned to 8 of them with saved briefs, and a channel
// folder of 200 sub-folders. Measured in the page: the projects view opened
// for the first time after a reload (until the view is up, and from the
// store's answer until the selected project's links are drawn and two frames
// have passed); the view opened again from the channels (until React has put
// it in the page, and until painted); the native calls the project prompt
// adds to a turn; and from "!" typed in the composer until the first folder
// suggestion shows, first (split into asking, listing and drawing) and then
// again with the listing held. With BRIVET_BENCH_BEFORE_BINARY naming an
// earlier build, the same is measured there, launches taking turns.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { until } from 'selenium-webdriver';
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

// In the page: from the rail's Projects button to the project's links drawn, two frames later,
// with the view already loaded once: until React has put the view in the page, and until painted.
const OPEN_PROJECTS = `
  const rail = (label) => document.querySelector('#workspace-rail [aria-label="' + label + '"]');
  rail('Channels').click();
  while (document.getElementById('projects-pane')) await frame();
  await pause(300);
  let committed;
  const observer = new MutationObserver(() => {
    if (document.getElementById('project-session-list')) committed ??= performance.now();
  });
  observer.observe(document.body, { childList: true, subtree: true });
  const started = performance.now();
  rail('Projects').click();
  while (!document.getElementById('project-session-list')) await frame();
  await frame();
  await frame();
  observer.disconnect();
  return { committed: Math.round(committed - started), painted: Math.round(performance.now() - started) };
`;

// In the page, just after it was loaded again: the projects view opened for the first time,
// from the rail's click until the view is up (its code loaded, the store asked), then from
// `load_projects` answering until the links are drawn and two frames have passed.
const FIRST_OPEN = `
  if (document.getElementById('projects-pane')) throw new Error('The projects view is already open.');
  const loaded = () => performance.getEntriesByName('brivet:projects-loaded').at(-1)?.startTime;
  const started = performance.now();
  document.querySelector('#workspace-rail [aria-label="Projects"]').click();
  while (!document.getElementById('projects-pane')) await frame();
  const viewUp = performance.now();
  while (!document.getElementById('project-session-list')) await frame();
  await frame();
  await frame();
  const painted = performance.now();
  return { viewUp: Math.round(viewUp - started), afterAnswer: Math.round(painted - loaded()) };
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

// In the page: notes when the next key goes down in the composer, when the folder listing
// was asked for and answered (the first time only: the listing is held after it), and when
// the first folder suggestion shows after it; the key itself is typed through the driver.
const ARM_BANG = `
  const input = document.getElementById('composer-input');
  const timing = (window.__bangTiming = {});
  performance.clearMarks('brivet:folders-asked');
  performance.clearMarks('brivet:folders-listed');
  input.addEventListener('keydown', () => { timing.key ??= performance.now(); }, { capture: true, once: true });
  const shown = () => document.querySelector('[role="listbox"][aria-label="Directories"] [role="option"]');
  const at = (name) => performance.getEntriesByName(name).at(-1)?.startTime;
  const tick = () => {
    if (timing.key !== undefined && shown()) {
      timing.shown = performance.now();
      timing.asked = at('brivet:folders-asked');
      timing.answered = at('brivet:folders-listed');
    } else requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
`;

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;
const fastest = (values: number[]) => Math.min(...values);

interface BangTiming {
  key?: number;
  asked?: number;
  answered?: number;
  shown?: number;
}

async function measure(app: App, scope: Scope): Promise<Record<string, unknown>> {
  const { driver } = app;
  await driver.manage().setTimeouts({ script: 600_000 });
  const brivetId = 'brivet-hermes';
  await measureInApp(driver, FILL, { scope, projects: PROJECTS, links: LINKS, brivetId });
  const rail = (label: string) => `document.querySelector('#workspace-rail [aria-label="${label}"]').click()`;
  const first: { viewUp: number; afterAnswer: number }[] = [];
  for (let round = 0; round < 3; round += 1) {
    await script(driver, rail('Channels'));
    await driver.navigate().refresh();
    await driver.wait(until.elementLocated({ css: '#workspace-rail [aria-label="Projects"]' }), 20_000);
    first.push(await measureInApp(driver, FIRST_OPEN));
  }
  const views: { committed: number; painted: number }[] = [];
  for (let round = 0; round < ROUNDS; round += 1) views.push(await measureInApp(driver, OPEN_PROJECTS));
  const prompt: number[] = [];
  for (let round = 0; round < ROUNDS; round += 1)
    prompt.push(await measureInApp<number>(driver, PROMPT_CALLS, { scope, brivetId }));
  await script(driver, rail('Channels'));
  await openGeneral(driver);
  const bang: Required<BangTiming>[] = [];
  for (let round = 0; round < ROUNDS; round += 1) {
    await script(driver, ARM_BANG);
    await type(driver, '!');
    const timing = () => script<BangTiming>(driver, 'return window.__bangTiming');
    await driver.wait(async () => (await timing()).shown !== undefined, 20_000);
    bang.push((await timing()) as Required<BangTiming>);
    await clearComposer(driver);
    await driver.wait(
      async () => !(await script<boolean>(driver, 'return !!document.querySelector(\'[aria-label="Directories"]\')')),
      20_000,
    );
  }
  const shown = bang.map(({ key, shown }) => Math.round(shown - key));
  const cold = bang[0]!;
  const spans = (values: number[]) => ({ fastest: fastest(values), median: median(values) });
  return {
    projectsFirstOpenMs: {
      viewUp: spans(first.map((entry) => entry.viewUp)),
      afterLoadAnswer: spans(first.map((entry) => entry.afterAnswer)),
    },
    projectsViewMs: {
      committed: spans(views.map((entry) => entry.committed)),
      painted: spans(views.map((entry) => entry.painted)),
    },
    projectPromptNativeCallsMs: { fastest: +fastest(prompt).toFixed(1), median: +median(prompt).toFixed(1) },
    bangFirstSuggestionMs: {
      cold: shown[0],
      // An earlier build leaves no marks, or none of this key.
      coldSteps:
        cold.asked >= cold.key
          ? {
              keyToAsked: Math.round(cold.asked - cold.key),
              listing: Math.round(cold.answered - cold.asked),
              answerToShown: Math.round(cold.shown - cold.answered),
            }
          : null,
      warmFastest: fastest(shown.slice(1)),
      warmMedian: median(shown.slice(1)),
    },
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
