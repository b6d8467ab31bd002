import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { LocalChatMessage } from '../../data/journal/records';
import { behaviorTreeText } from '../workflow/behaviorTreeText';
import type { BrivetConfiguration, OrgChartEntry } from '../../data/workspace/types';
import type { SessionDependencies } from './dependencies';
import { LaneScheduler } from './lanes';
import { recoverRuntime, type RecoveryHost } from './runtimeRecovery';
import { BrivetChatSession } from './session';
import { fakeJournal, type FakeJournal } from './testing/fakeDependencies';
import { fakeModels, type ModelScript } from './testing/fakeModels';
import { ana, anaDm, avery, brivet, context, general, message } from '../../data/conversations/testing/fixtures';
import type { ConversationContext } from '../../data/conversations/types';

const lead = brivet('brivet-lead', 'lead', 'Lead', { soul: 'lead/model' });
const head = brivet('brivet-head', 'head', 'Head', { soul: 'head/model' });
const TIMED_OUT = new Error('Model attempt timed out.');

let fake: FakeJournal;
const shown: LocalChatMessage[] = [];

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  shown.length = 0;
});
afterEach(() => vi.useRealTimers());

/** Ana reports to Lead, Lead to Head, Head to the owner. */
function workspace(failed: BrivetConfiguration, managers: BrivetConfiguration[] = [lead, head]) {
  const chain: OrgChartEntry[] = [{ ...avery }];
  let above = avery.id;
  for (const manager of [...managers].reverse()) {
    chain.push({ ...manager, managerId: above });
    above = manager.id;
  }
  chain.push({ ...failed, managerId: above });
  return { brivets: [...managers, failed], orgChart: chain };
}

function recovery(
  turnContext: ConversationContext,
  script: ModelScript,
  extra: Partial<SessionDependencies> = {},
): { host: RecoveryHost; requests: ReturnType<typeof fakeModels>['requests'] } {
  fake = fakeJournal({ refreshed: { brivets: turnContext.brivets, orgChart: turnContext.orgChart } });
  const models = fakeModels(script);
  const dependencies = { ...fake.dependencies, ...models.dependencies, ...extra };
  return {
    requests: models.requests,
    host: {
      dependencies,
      save: (saved) => dependencies.save(turnContext.scope, saved),
      show: (it) => void shown.push(it),
    },
  };
}

const failedMessage = (conversationId: string) =>
  message({ conversationId, body: 'Where is the report?', turnId: 'chain-1', status: 'failed' });
const types = () => fake.runtimeEvents.map((event) => [event.type, event.actorId ?? null]);

describe('runtime recovery', () => {
  it('only records the failure, for the managers, under "notify-only"', async () => {
    const failed = { ...ana, errorStrategy: 'notify-only' };
    const turnContext = context(anaDm, workspace(failed));
    const { host } = recovery(turnContext, {});
    await recoverRuntime(host, turnContext, failed, failedMessage(anaDm.id), TIMED_OUT, new AbortController().signal);
    expect(fake.runtimeEvents).toEqual([
      expect.objectContaining({
        type: 'runtime.error',
        brivetId: ana.id,
        chainId: 'chain-1',
        strategy: 'notify-only',
        category: 'timeout',
        summary: 'The model request timed out.',
        recipients: [lead.id, head.id, avery.id],
      }),
    ]);
    expect(fake.saved).toEqual([]);
  });

  it('marks a failure in a channel unhandled without asking anyone', async () => {
    const turnContext = context(
      { ...general, participantIds: [...general.participantIds, lead.id, head.id] },
      workspace(ana),
    );
    const { host, requests } = recovery(turnContext, {});
    await recoverRuntime(host, turnContext, ana, failedMessage(general.id), TIMED_OUT, new AbortController().signal);
    expect(types()).toEqual([
      ['runtime.error', null],
      ['runtime.unhandled', null],
    ]);
    expect(fake.runtimeEvents[1]!.parentEventId).toBe(fake.runtimeEvents[0]!.id);
    expect(requests).toEqual([]);
  });

  it('asks the nearest manager first and posts the first explanation on behalf of the failed Brivet', async () => {
    const tree = {
      version: 1,
      nodes: [
        { id: 's', kind: 'scenario', text: 'A report fails', position: { x: 0, y: 0 } },
        { id: 'r', kind: 'response', text: 'Stay silent', position: { x: 200, y: 0 } },
      ],
      edges: [{ id: 'e', source: 's', target: 'r' }],
    };
    const treeLead = { ...lead, workflow: tree };
    const turnContext = context(anaDm, workspace(ana, [treeLead, head]));
    const { host, requests } = recovery(
      turnContext,
      {
        'lead/model': { text: '<brivet-silent>' },
        'head/model': { text: 'Ana could not reach her model. I will check in an hour.' },
      },
      { behaviorTree: { text: behaviorTreeText, nodes: () => [] } },
    );
    await recoverRuntime(host, turnContext, ana, failedMessage(anaDm.id), TIMED_OUT, new AbortController().signal);
    // Each candidate decides by its own saved behavior.
    expect(requests.map((request) => request.messages[0]!.content.split('\n\n')[1])).toEqual([
      behaviorTreeText(tree),
      expect.not.stringContaining('Scenario guidance'),
    ]);
    const failure = fake.runtimeEvents[0]!;
    expect(types()).toEqual([
      ['runtime.error', null],
      ['runtime.escalated', lead.id],
      ['runtime.escalated', head.id],
      ['runtime.intervened', head.id],
    ]);
    expect(fake.runtimeEvents.at(-1)).toMatchObject({ parentEventId: failure.id, model: 'head/model' });
    expect(fake.saved).toEqual([
      expect.objectContaining({
        senderId: head.id,
        body: 'Ana could not reach her model. I will check in an hour.',
        status: 'complete',
        onBehalfOfBrivetId: ana.id,
        runtimeEventId: failure.id,
        turnId: 'chain-1',
        model: 'head/model',
      }),
    ]);
    expect(shown).toEqual(fake.saved);
  });

  it('lets a Brivet answer for itself through its coding tool after a time-out', async () => {
    const failed = { ...ana, errorStrategy: 'self-first', brain: 'codex' };
    const turnContext = context(anaDm, workspace(failed));
    const tool = vi.fn(async () => 'The model timed out. I will retry with a shorter context.');
    const { host } = recovery(turnContext, {}, { tool });
    await recoverRuntime(host, turnContext, failed, failedMessage(anaDm.id), TIMED_OUT, new AbortController().signal);

    expect(fake.saved.map((saved) => saved.status)).toEqual(['working', 'complete']);
    const answer = fake.saved[1]!;
    expect(answer.body.split('\n\n')).toEqual([
      '**Ana → @codex [default] · Recovery**',
      expect.stringMatching(/^> You are Ana\./),
      '**@codex [default] · Complete**',
      'The model timed out. I will retry with a shorter context.',
    ]);
    expect(answer).toMatchObject({ senderId: ana.id, model: '@codex [default]' });
    expect(answer.onBehalfOfBrivetId).toBeUndefined();
    expect(tool).toHaveBeenCalledWith(
      expect.objectContaining({ runtimeError: fake.runtimeEvents[0] }),
      expect.objectContaining({ id: ana.id }),
      expect.objectContaining({ tool: 'codex', matchedNodeIds: [] }),
      expect.any(AbortSignal),
    );
    expect(types().slice(1)).toEqual([
      ['runtime.escalated', ana.id],
      ['runtime.intervened', ana.id],
    ]);
  });

  it('skips a Brivet without coding tools or brain as its own candidate, and ends unhandled', async () => {
    const turnContext = context(anaDm, workspace(ana, [lead]));
    const { host } = recovery(turnContext, { 'lead/model': { text: '<brivet-silent>' } });
    await recoverRuntime(host, turnContext, ana, failedMessage(anaDm.id), TIMED_OUT, new AbortController().signal);
    expect(types()).toEqual([
      ['runtime.error', null],
      ['runtime.escalated', lead.id],
      ['runtime.escalated', ana.id],
      ['runtime.unhandled', null],
    ]);
  });

  it('records a candidate that fails and asks the next one', async () => {
    const turnContext = context(anaDm, workspace(ana));
    const { host } = recovery(turnContext, {
      'lead/model': { text: '{"action":"delete_messages","selection":{"all":true}}' },
      'head/model': { text: 'Explained.' },
    });
    await recoverRuntime(host, turnContext, ana, failedMessage(anaDm.id), TIMED_OUT, new AbortController().signal);
    expect(fake.runtimeEvents[2]).toMatchObject({
      type: 'runtime.error',
      actorId: lead.id,
      stage: 'recovery',
      summary: 'The operation failed in the runtime.',
    });
    expect(types().at(-1)).toEqual(['runtime.intervened', head.id]);
  });

  it('tries at most eight candidates in a chain of ten managers', async () => {
    const managers = Array.from({ length: 10 }, (_, index) =>
      brivet(`brivet-m${index}`, `m${index}`, `M${index}`, { soul: 'm/model' }),
    );
    const turnContext = context(anaDm, workspace(ana, managers));
    const { host, requests } = recovery(turnContext, { 'm/model': { text: '<brivet-silent>' } });
    await recoverRuntime(host, turnContext, ana, failedMessage(anaDm.id), TIMED_OUT, new AbortController().signal);
    expect(fake.runtimeEvents.filter((event) => event.type === 'runtime.escalated')).toHaveLength(8);
    expect(requests).toHaveLength(8);
    expect(types().at(-1)).toEqual(['runtime.unhandled', null]);
  });
});

describe('reporting a failure from outside a turn', () => {
  function chatFor(turnContext: ConversationContext, script: ModelScript) {
    fake = fakeJournal({ turn: null, refreshed: { brivets: turnContext.brivets, orgChart: turnContext.orgChart } });
    const dependencies = { ...fake.dependencies, ...fakeModels(script).dependencies };
    return new BrivetChatSession(turnContext.scope, turnContext.conversation.id, dependencies, new LaneScheduler());
  }

  it('explains it in the chosen conversation, through the failed Brivet’s managers', async () => {
    const turnContext = context(anaDm, workspace(ana, [lead]));
    const chat = chatFor(turnContext, { 'lead/model': { text: 'Ana hit a workspace error; I am on it.' } });
    await chat.reportRuntimeFailure(turnContext, ana.id, new Error('Could not save the workspace.'));
    expect(fake.runtimeEvents[0]).toMatchObject({
      type: 'runtime.error',
      summary: 'The operation failed in the runtime.',
    });
    expect(chat.snapshot().messages).toEqual([
      expect.objectContaining({
        senderId: lead.id,
        body: 'Ana hit a workspace error; I am on it.',
        onBehalfOfBrivetId: ana.id,
      }),
    ]);
    expect(chat.snapshot().busy).toBe(false);
  });

  it('refuses while the conversation is busy, or for a Brivet not in the workspace, recording nothing', async () => {
    const turnContext = context(anaDm, workspace(ana, [lead]));
    const chat = chatFor(turnContext, { 'lead/model': 'hang' });
    const first = chat.reportRuntimeFailure(turnContext, ana.id, TIMED_OUT);
    await vi.waitFor(() => expect(chat.snapshot().busy).toBe(true));
    const recorded = fake.runtimeEvents.length;
    await expect(chat.reportRuntimeFailure(turnContext, ana.id, TIMED_OUT)).rejects.toThrow(
      'The recovery conversation is busy.',
    );
    expect(fake.runtimeEvents).toHaveLength(recorded);
    chat.stop();
    await expect(first).rejects.toMatchObject({ name: 'AbortError' });
    await expect(chat.reportRuntimeFailure(turnContext, 'brivet-nobody', TIMED_OUT)).rejects.toThrow(
      'The affected Brivet is missing.',
    );
  });
});
