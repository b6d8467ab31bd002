// How soon the page hears that a Workspace Code job runs: from the page's
// call of submit_chief_job to the "running" event reaching it, with an empty
// queue (the clone comes after the event and is not counted). Printed rather
// than asserted: run with BRIVET_BENCH=1 (scripts/bench.sh).
import { afterAll, beforeAll, describe, it } from 'vitest';
import { invokeInPage, makeHome, startApp, type App, type Home } from './harness';
import { prepareAgentHome, prepareSourceCheckout } from './support/agentHome';

const scope = { workspaceId: 'bench-jobs', userId: 'owner', apiOrigin: 'https://api.example.test' };
const chief = 'brivet-bench-chief';
const conversation = 'channel-bench-jobs';
const rounds = 10;

describe.runIf(process.env.BRIVET_BENCH === '1')('chief jobs benchmark', () => {
  let home: Home;
  let app: App;

  beforeAll(async () => {
    home = makeHome();
    prepareAgentHome(home);
    prepareSourceCheckout(home);
    app = await startApp(home);
    const saved = await invokeInPage(app.driver, 'brivet_version_save', {
      scope,
      brivet: { id: chief, kind: 'brivet', systemPrompt: 'You run the workspace.', tools: [{ tool: 'codex' }] },
      expected: '',
      message: 'Bench chief',
    });
    if (!saved.ok) throw new Error(String(saved.error));
  });

  afterAll(async () => {
    await app?.stop();
    home?.remove();
  });

  it('measures submit to the running event', async () => {
    // Each round waits for its job to end, which takes a second or more on a busy machine.
    await app.driver.manage().setTimeouts({ script: 180_000 });
    const figures = await app.driver.executeAsyncScript<{ running: number[]; finished: number[] } | string>(
      `const [scope, chief, conversation, rounds, done] = arguments;
       const host = window.__brivetHost;
       (async () => {
         const running = [], finished = [];
         for (let round = 0; round < rounds; round++) {
           const id = 'bench-message-' + round;
           const createdAt = new Date(Date.UTC(2024, 4, 1, 10, 0, round)).toISOString();
           const message = { id, conversationId: conversation, senderId: scope.userId, body: 'Fix it.', createdAt,
                             status: 'sent', role: 'user' };
           await host.invoke('chat_history_append', { scope, event: { version: 1, eventId: 'e-' + id,
             threadId: conversation, occurredAt: createdAt, kind: 'message.upsert', message } });
           const requestId = 'bench-code-' + round;
           await host.invoke('brivet_usage_reserve', { scope, brivetId: chief, policy: {}, request: { requestId,
             action: 'cli', target: 'codex', inputTokens: 0, eventType: null, channelId: null, conversationKind: null,
             event: null } });
           let started, ended;
           const seen = new Promise((resolve) => {
             const stop = host.listen('chief-of-staff://job', (job) => {
               if (job.sourceId !== id) return;
               if (job.status === 'running') started = performance.now();
               else { ended = performance.now(); stop(); resolve(); }
             });
           });
           const submitted = performance.now();
           await host.invoke('submit_chief_job', { scope, conversationId: conversation, sourceId: id, chiefId: chief,
             context: '[]\\nwrite fixed.txt\\n', usage: { scope, brivetId: chief, requestId } });
           await seen;
           running.push(started - submitted);
           finished.push(ended - submitted);
         }
         return { running, finished };
       })().then(done, (error) => done(String(error)));`,
      scope,
      chief,
      conversation,
      rounds,
    );
    if (typeof figures === 'string') throw new Error(figures);
    const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;
    const max = (values: number[]) => Math.max(...values);
    const round = (value: number) => Math.round(value * 10) / 10;
    console.log(
      `chief jobs benchmark ${JSON.stringify({
        jobs: rounds,
        runningEventMedianMs: round(median(figures.running)),
        runningEventMaxMs: round(max(figures.running)),
        finishedEventMedianMs: round(median(figures.finished)),
      })}`,
    );
  });
});
