// Owner requests in a direct message run as tasks: a scripted reply turn
// answers, a scripted assessor judges, and the saved tasks, the journal and
// the notifications show what happened.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { LocalChatMessage } from '../../../data/journal/records';
import {
  conversationTaskId,
  loadConversationTasks,
  saveConversationTask,
  taskAttentionId,
  type ConversationTask,
} from '../../../data/tasks';
import type { ModelStreamRequest } from '../dependencies';
import { LaneScheduler } from '../lanes';
import type { ReplyTurn, ReplyTurnInput } from '../replyTurn';
import { BrivetChatSession } from '../session';
import { fakeJournal, idle, type FakeJournal } from '../testing/fakeDependencies';
import { fakeModels } from '../testing/fakeModels';
import { ana, anaDm, avery, context, scope } from '../../../data/conversations/testing/fixtures';
import { STALL_BLOCKER, STEP_LIMIT_BLOCKER } from './taskLoop';

const complete = (summary = 'Delivered the notes.') => JSON.stringify({ status: 'complete', summary });
const proceed = (nextStep = 'Write the next part.') =>
  JSON.stringify({ status: 'continue', summary: 'Part done.', nextStep });
const ask = (question: string) => JSON.stringify({ status: 'needs_input', summary: 'Waiting.', question });

interface Scenario {
  chat: BrivetChatSession;
  fake: FakeJournal;
  turns: ReplyTurnInput[];
  assessments: ModelStreamRequest[];
  notices: unknown[];
}

let replyCount = 0;

/**
 * A DM with Ana. Each turn saves one complete reply (the bodies in order,
 * the last repeated); each assessment answers the next scripted text.
 */
function scenario(options: {
  replies?: string[];
  assess?: string[];
  initial?: LocalChatMessage[];
  notify?: (notice: unknown) => { delivered: boolean; error?: string };
}): Scenario {
  const turns: ReplyTurnInput[] = [];
  const replies = [...(options.replies ?? ['Here are the notes.'])];
  const turn: ReplyTurn = async (input) => {
    turns.push(input);
    replyCount += 1;
    const body = replies.length > 1 ? replies.shift()! : replies[0]!;
    const reply: LocalChatMessage = {
      id: `reply-${replyCount}`,
      conversationId: anaDm.id,
      senderId: ana.id,
      role: 'assistant',
      body,
      status: 'complete',
      contentFormat: 'final',
      createdAt: new Date().toISOString(),
      replyToMessageId: input.delivery.event.message.id,
      turnId: input.delivery.event.chainId,
      eventDepth: 1,
    };
    await input.session.save(reply);
    input.session.show(reply);
    input.session.finish({ status: 'responded', responseMessageId: reply.id });
  };
  const fake = fakeJournal({ turn, initial: options.initial });
  const script = [...(options.assess ?? [complete()])];
  const models = fakeModels({ 'gpt-5': () => ({ text: script.shift() ?? 'no more assessments' }) });
  const notices: unknown[] = [];
  fake.dependencies.stream = models.dependencies.stream;
  fake.dependencies.route = models.dependencies.route;
  fake.dependencies.tasks = {
    list: loadConversationTasks,
    save: (taskScope, task) => saveConversationTask(taskScope, task),
    notify: async (notice) => {
      notices.push(notice);
      return options.notify?.(notice) ?? { delivered: true };
    },
  };
  const chat = new BrivetChatSession(scope, anaDm.id, fake.dependencies, new LaneScheduler());
  return { chat, fake, turns, assessments: models.requests, notices };
}

const dm = () => context(anaDm);
const tasks = () => loadConversationTasks(scope);
const ownerMessages = (fake: FakeJournal) => fake.journal().filter((message) => message.role === 'user');

async function send(run: Scenario, body: string): Promise<LocalChatMessage> {
  expect(await run.chat.send(dm(), body)).toBe(true);
  await idle(run.chat);
  return ownerMessages(run.fake).at(-1)!;
}

beforeEach(() => {
  window.localStorage.clear();
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(new Date('2026-03-02T09:00:00.000Z'));
});
afterEach(() => vi.useRealTimers());

describe('an owner request in a direct message', () => {
  it('runs as a task the assessor completes, without counting the assessment as a usage event', async () => {
    const run = scenario({});
    const request = await send(run, 'Please draft the release notes.');
    const [task] = await tasks();
    expect(task).toMatchObject({
      id: conversationTaskId(anaDm.id, request.id, ana.id),
      status: 'complete',
      summary: 'Delivered the notes.',
      steps: 1,
      phase: 'checkpoint',
      lastResponseMessageId: 'reply-' + replyCount,
    });
    expect(run.turns).toHaveLength(1);
    expect(run.turns[0]!.context.taskPrompt?.instructions).toContain('Task lifecycle: Own the user');
    expect(run.turns[0]!.context.taskPrompt?.continuation).toBeUndefined();
    const [assessment] = run.assessments;
    expect(assessment!.requestId).toMatch(/-task-assessment-0$/);
    expect(assessment!.usage).not.toHaveProperty('eventType');
    expect(assessment!.usage?.trace?.stage).toBe('task-assessment');
    const input = JSON.parse(assessment!.messages[1]!.content) as Record<string, unknown>;
    expect(input).toMatchObject({
      originalOwnerRequest: { id: request.id },
      outcomes: [{ body: 'Here are the notes.', status: 'complete' }],
      currentAssessment: { model: 'gpt-5', route: 'route/gpt-5' },
    });
    expect(run.fake.runtimeEvents.map((event) => [event.type, event.stage])).toEqual(
      expect.arrayContaining([
        ['runtime.request.started', 'task-assessment'],
        ['runtime.request.completed', 'task-assessment'],
      ]),
    );
    expect(run.notices).toEqual([]);
  });

  it('continues with the checkpoint until the assessor is satisfied', async () => {
    const run = scenario({ replies: ['Part one.', 'Part two.'], assess: [proceed('Write part two.'), complete()] });
    await send(run, 'Write the two-part guide.');
    expect(run.turns.map((turn) => turn.context.taskContinuation)).toEqual([false, true]);
    const continuation = JSON.parse(run.turns[1]!.context.taskPrompt!.continuation!.content) as {
      taskContinuation: { checkpoint: ConversationTask; previousOutcome: LocalChatMessage };
    };
    expect(continuation.taskContinuation.checkpoint).toMatchObject({ nextStep: 'Write part two.', steps: 2 });
    expect(continuation.taskContinuation.previousOutcome.body).toBe('Part one.');
    expect((await tasks())[0]).toMatchObject({ status: 'complete', steps: 2, stalls: 0 });
  });

  it('asks one question in the conversation and raises one notification with it', async () => {
    const run = scenario({ assess: [ask('Which release should the notes cover?')] });
    const request = await send(run, 'Draft the release notes.');
    const [task] = await tasks();
    expect(task).toMatchObject({ status: 'needs_input', question: 'Which release should the notes cover?' });
    expect(task!.notificationError).toBeUndefined();
    const attentionId = taskAttentionId(task!);
    expect(run.fake.journal().at(-1)).toMatchObject({
      id: `${attentionId}-attention`,
      senderId: ana.id,
      role: 'assistant',
      body: 'Which release should the notes cover?',
      replyToMessageId: request.id,
      status: 'complete',
      eventDepth: 1,
    });
    expect(run.notices).toEqual([
      {
        id: attentionId,
        conversationId: anaDm.id,
        brivetName: 'Ana',
        status: 'needs_input',
        message: 'Which release should the notes cover?',
      },
    ]);

    // A retry of the same state neither posts the question again nor changes the task.
    await run.chat.retryTaskNotification(dm(), task!.id);
    expect(run.fake.journal().filter((message) => message.id.endsWith('-attention'))).toHaveLength(1);
    expect(run.notices).toHaveLength(2);
  });

  it('records an undelivered notification on the task', async () => {
    const run = scenario({
      assess: [ask('Which release?')],
      notify: () => ({ delivered: false, error: 'Notifications are off for Brivet.' }),
    });
    await send(run, 'Draft the release notes.');
    expect((await tasks())[0]!.notificationError).toBe('Notifications are off for Brivet.');
  });

  it('does not start a second task or turn for a repeated delivery', async () => {
    const run = scenario({});
    const request = await send(run, 'Draft the release notes.');
    await run.chat.reply({ context: dm(), message: request, attemptKey: 'again' });
    expect(run.turns).toHaveLength(1);
    expect(await tasks()).toHaveLength(1);
  });
});

describe('limits of a task', () => {
  it('blocks after two stalls: three continues over the same reply', async () => {
    const run = scenario({ replies: ['Same answer.'], assess: [proceed(), proceed(), proceed()] });
    await send(run, 'Fix the flaky test.');
    expect(run.turns).toHaveLength(3);
    const [task] = await tasks();
    expect(task).toMatchObject({ status: 'blocked', blocker: STALL_BLOCKER, stalls: 2 });
    expect(run.fake.journal().at(-1)).toMatchObject({ body: STALL_BLOCKER, id: `${taskAttentionId(task!)}-attention` });
    expect(run.notices).toHaveLength(1);
  });

  it('resets the stall count when a reply changes', async () => {
    const run = scenario({
      replies: ['A.', 'A.', 'B.', 'B.', 'done'],
      assess: [proceed(), proceed(), proceed(), proceed(), complete()],
    });
    await send(run, 'Fix the flaky test.');
    expect((await tasks())[0]).toMatchObject({ status: 'complete', steps: 5 });
  });

  it('blocks a ninth answering step in one run', async () => {
    const replies = Array.from({ length: 9 }, (_, index) => `Step ${index + 1}.`);
    const run = scenario({ replies, assess: Array.from({ length: 9 }, () => proceed()) });
    await send(run, 'Migrate every module.');
    expect(run.turns).toHaveLength(8);
    expect((await tasks())[0]).toMatchObject({ status: 'blocked', blocker: STEP_LIMIT_BLOCKER, steps: 8 });
  });

  it('blocks when the assessment breaks its form', async () => {
    const run = scenario({ assess: [JSON.stringify({ status: 'continue', summary: 'Half.' })] });
    await send(run, 'Fix the flaky test.');
    expect((await tasks())[0]).toMatchObject({
      status: 'blocked',
      blocker:
        'The task could not continue: The task completion check did not provide the required next step, question, or blocker.',
    });
  });
});

describe('a newer owner message', () => {
  it('stops the waiting task and continues it as the previous task', async () => {
    const run = scenario({ assess: [ask('Which release?'), complete()] });
    const first = await send(run, 'Draft the release notes.');
    const second = await send(run, 'The 2.1 release.');
    const saved = await tasks();
    const old = saved.find((task) => task.sourceMessageId === first.id)!;
    const next = saved.find((task) => task.sourceMessageId === second.id)!;
    expect(old).toMatchObject({ status: 'stopped', question: 'Which release?' });
    expect(next).toMatchObject({ status: 'complete', previousTaskId: old.id });
    const previous = JSON.parse(run.turns[1]!.context.taskPrompt!.continuation!.content) as {
      taskContinuation: { previousRequests: { request: LocalChatMessage; question: string }[] };
    };
    expect(previous.taskContinuation.previousRequests).toEqual([
      expect.objectContaining({ request: expect.objectContaining({ id: first.id }), question: 'Which release?' }),
    ]);
  });
});

describe('after a restart', () => {
  const request: LocalChatMessage = {
    id: 'owner-1',
    conversationId: anaDm.id,
    senderId: avery.id,
    role: 'user',
    body: 'Draft the release notes.',
    status: 'sent',
    createdAt: '2026-03-02T08:00:00.000Z',
  };
  const reply: LocalChatMessage = {
    id: 'reply-saved',
    conversationId: anaDm.id,
    senderId: ana.id,
    role: 'assistant',
    body: 'Here is the first half.',
    status: 'complete',
    replyToMessageId: request.id,
    createdAt: '2026-03-02T08:01:00.000Z',
    eventDepth: 1,
  };
  const saved = (patch: Partial<ConversationTask>): ConversationTask => ({
    id: conversationTaskId(anaDm.id, request.id, ana.id),
    conversationId: anaDm.id,
    brivetId: ana.id,
    sourceMessageId: request.id,
    status: 'working',
    summary: 'Working on the owner’s request.',
    createdAt: '2026-03-02T08:00:00.000Z',
    updatedAt: '2026-03-02T08:01:00.000Z',
    steps: 1,
    stalls: 0,
    lastResponseMessageId: reply.id,
    ...patch,
  });

  it.each([
    ['between steps', { phase: 'checkpoint' as const }, { status: 'complete', steps: 1 }, 0, 1],
    ['while assessing', { phase: 'assessing' as const }, { status: 'complete', steps: 1 }, 0, 1],
    [
      'inside a step',
      { phase: 'responding' as const },
      { status: 'blocked', blocker: expect.stringMatching(/^The app stopped during a task step/) },
      0,
      0,
    ],
    [
      'waiting for a workspace job',
      { phase: 'checkpoint' as const, pendingJobId: 'job-1' },
      { status: 'blocked', blocker: expect.stringMatching(/^The app restarted while a workspace job was pending/) },
      0,
      0,
    ],
    [
      'without a saved reply',
      { phase: 'checkpoint' as const, lastResponseMessageId: 'gone' },
      { status: 'blocked' },
      0,
      0,
    ],
  ])('a task caught %s', async (_name, patch, expected, turns, assessments) => {
    await saveConversationTask(scope, saved(patch));
    const run = scenario({ initial: [request, reply] });
    await run.chat.restoreTasks(dm());
    await idle(run.chat);
    await vi.waitFor(async () => expect((await tasks())[0]!.status).not.toBe('working'));
    expect((await tasks())[0]).toMatchObject(expected);
    expect(run.turns).toHaveLength(turns);
    expect(run.assessments).toHaveLength(assessments);
  });

  it('stops a task whose request is no longer the latest, and restores each task once', async () => {
    const newer: LocalChatMessage = {
      ...request,
      id: 'owner-2',
      body: 'Never mind.',
      createdAt: '2026-03-02T08:05:00.000Z',
    };
    await saveConversationTask(scope, saved({ phase: 'checkpoint' }));
    const run = scenario({ initial: [request, reply, newer] });
    await run.chat.restoreTasks(dm());
    await run.chat.restoreTasks(dm());
    expect((await tasks())[0]).toMatchObject({ status: 'stopped', summary: 'Superseded by a newer owner message.' });
    expect(run.assessments).toHaveLength(0);
  });
});
