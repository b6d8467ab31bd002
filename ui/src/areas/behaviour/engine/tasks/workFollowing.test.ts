// Jobs and remote runs that outlive their turn, driven by fake job events and
// fake remote-run lists: what the journal, the saved tasks and the session
// show once their results arrive.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { LocalChatMessage } from '../../../data/journal/records';
import type { NativeChiefJob } from '../../jobs/jobCommands';
import type { RemoteRunView } from '../../remote/remoteRuns';
import {
  conversationTaskId,
  loadConversationTasks,
  saveConversationTask,
  subscribeConversationTasks,
  tasksStorageKey,
  type ConversationTask,
} from '../../../data/tasks';
import { LaneScheduler } from '../lanes';
import type { ReplyTurn, ReplyTurnInput } from '../replyTurn';
import { BrivetChatSession } from '../session';
import { fakeJournal, idle, type FakeJournal } from '../testing/fakeDependencies';
import { fakeModels } from '../testing/fakeModels';
import type { SessionDependencies } from '../dependencies';
import {
  ana,
  anaDm,
  avery,
  chief,
  context,
  conversation,
  general,
  message,
  scope,
} from '../../../data/conversations/testing/fixtures';
import { runReplyTurn } from '../turnRun';
import { formatExchange } from '../../../data/messages/toolTranscript';
import type { Conversation } from '../../../data/workspace/types';

const complete = JSON.stringify({ status: 'complete', summary: 'The build is fixed.' });
const RUNNING = formatExchange('Ana', {
  tool: 'codex',
  model: 'gpt-5',
  prompt: 'Fix the build.',
  status: 'running',
  output: '',
});

interface Scenario {
  chat: BrivetChatSession;
  fake: FakeJournal;
  turns: ReplyTurnInput[];
  lists: { runs: unknown[] | Error }[];
  cancels: string[];
  jobCancels: Record<string, unknown>[];
  emitJob: (job: unknown) => void;
}

let sessions: BrivetChatSession[] = [];

/**
 * A conversation whose journal starts with `initial`. The remote-run list
 * answers the next scripted list (the last repeated); each turn saves one
 * complete reply, with the follow-up id when it explains a remote result.
 */
function scenario(options: {
  conversation?: Conversation;
  initial: LocalChatMessage[];
  lists?: (unknown[] | Error)[];
  cancel?: (runId: string) => unknown;
  cancelJob?: () => unknown;
  watch?: () => Promise<() => void>;
  jobs?: unknown[];
  duringTurn?: () => Promise<void>;
}): Scenario {
  const conversation = options.conversation ?? anaDm;
  const turns: ReplyTurnInput[] = [];
  const turn: ReplyTurn = async (input) => {
    turns.push(input);
    const followUp = input.context.remoteFollowUp;
    const reply: LocalChatMessage = {
      id: typeof followUp === 'string' ? `remote-${followUp}-followup` : `reply-${turns.length}`,
      conversationId: conversation.id,
      senderId: input.delivery.brivet.id,
      role: 'assistant',
      body: 'The run finished; the build passes now.',
      status: 'complete',
      contentFormat: 'final',
      createdAt: new Date().toISOString(),
      replyToMessageId: input.delivery.event.message.id,
      turnId: input.delivery.event.chainId,
      eventDepth: 1,
    };
    await input.session.save(reply);
    input.session.show(reply);
    await options.duringTurn?.();
    input.session.finish({ status: 'responded', responseMessageId: reply.id });
  };
  const fake = fakeJournal({ turn, initial: options.initial });
  const models = fakeModels({ 'gpt-5': () => ({ text: complete }) });
  fake.dependencies.stream = models.dependencies.stream;
  fake.dependencies.route = models.dependencies.route;
  const lists = (options.lists ?? [[]]).map((runs) => ({ runs }));
  const answered: { runs: unknown[] | Error }[] = [];
  const cancels: string[] = [];
  const jobCancels: Record<string, unknown>[] = [];
  fake.dependencies.tasks = {
    list: loadConversationTasks,
    save: (taskScope, task) => saveConversationTask(taskScope, task),
    notify: async () => ({ delivered: true }),
    ...(options.cancelJob
      ? {
          cancelJob: async (request) => {
            jobCancels.push(request);
            return options.cancelJob!() as NativeChiefJob;
          },
        }
      : {}),
  };
  fake.dependencies.remoteRuns = {
    list: async () => {
      const next = lists.length > 1 ? lists.shift()! : lists[0]!;
      answered.push(next);
      if (next.runs instanceof Error) throw next.runs;
      return structuredClone(next.runs) as RemoteRunView[];
    },
    ...(options.cancel
      ? {
          cancel: async (_scope, runId) => {
            cancels.push(runId);
            return options.cancel!(runId) as RemoteRunView;
          },
        }
      : {}),
  };
  let onJob: (job: unknown) => void = () => undefined;
  fake.dependencies.watchChiefJobs =
    options.watch ??
    (async (_scope, _conversationId, callback) => {
      onJob = (job) => callback(job as NativeChiefJob);
      for (const job of options.jobs ?? []) callback(job as NativeChiefJob);
      return () => undefined;
    });
  const chat = new BrivetChatSession(scope, conversation.id, fake.dependencies, new LaneScheduler());
  sessions.push(chat);
  return { chat, fake, turns, lists: answered, cancels, jobCancels, emitJob: (job) => onJob(job) };
}

const request = message({
  id: 'request-1',
  conversationId: anaDm.id,
  body: 'Please fix the build.',
  turnId: 'chain-1',
});
const response = (body = RUNNING, status: LocalChatMessage['status'] = 'working'): LocalChatMessage =>
  message({
    id: 'response-1',
    conversationId: anaDm.id,
    senderId: ana.id,
    role: 'assistant',
    status,
    body,
    replyToMessageId: request.id,
    turnId: 'chain-1',
    eventDepth: 1,
  });
const taskId = conversationTaskId(anaDm.id, request.id, ana.id);

function savedTask(fields: Partial<ConversationTask> = {}): Promise<void> {
  return saveConversationTask(scope, {
    id: taskId,
    conversationId: anaDm.id,
    brivetId: ana.id,
    sourceMessageId: request.id,
    status: 'working',
    summary: 'Working on the owner’s request.',
    createdAt: '2026-03-02T09:00:00.000Z',
    updatedAt: '2026-03-02T09:00:00.000Z',
    steps: 1,
    stalls: 0,
    phase: 'tool',
    lastResponseMessageId: 'response-1',
    pendingRemoteRunId: 'run-1',
    remoteRunHost: 'devbox',
    remoteRunStatus: 'running',
    ...fields,
  });
}

function run(fields: Partial<RemoteRunView> = {}): RemoteRunView {
  return {
    runId: 'run-1',
    brivetId: ana.id,
    conversationId: anaDm.id,
    sourceMessageId: request.id,
    responseMessageId: 'response-1',
    taskId,
    host: 'devbox',
    agent: 'codex',
    status: 'running',
    createdAt: Date.parse('2026-03-02T09:01:00.000Z'),
    updatedAt: Date.parse('2026-03-02T09:01:00.000Z'),
    ...fields,
  };
}

/** The task's fields named in `expected`, absent ones as undefined. */
async function taskFields(expected: Record<string, unknown>): Promise<Record<string, unknown>> {
  const current = (await task()) as unknown as Record<string, unknown>;
  return Object.fromEntries(Object.keys(expected).map((key) => [key, current[key]]));
}

const task = async () => (await loadConversationTasks(scope)).find((candidate) => candidate.id === taskId);
const saved = (fake: FakeJournal, id: string) => fake.journal().find((candidate) => candidate.id === id);
const dm = () => context(anaDm);

beforeEach(() => {
  window.localStorage.clear();
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(new Date('2026-03-02T09:05:00.000Z'));
});
afterEach(() => {
  for (const chat of sessions) chat.shutdown();
  sessions = [];
  vi.useRealTimers();
});

describe('a remote run of a waiting task', () => {
  it('is followed after start-up until it completes, then the task answers with the result and is assessed', async () => {
    await savedTask();
    const follow = scenario({
      initial: [request, response()],
      lists: [
        [run({ activity: '  Running the tests  ' })],
        [run({ status: 'completed', output: 'All 41 tests pass.' })],
      ],
    });
    await follow.chat.restoreTasks(dm());
    expect(await task()).toMatchObject({
      status: 'working',
      pendingRemoteRunId: 'run-1',
      remoteRunActivity: 'Running the tests',
    });
    expect(follow.chat.snapshot().remoteRuns['run-1']).toMatchObject({ status: 'running' });
    expect(follow.turns).toHaveLength(0);

    expect(await follow.chat.pollRemoteRuns()).toBe(true);
    await vi.waitFor(async () => expect((await task())?.status).toBe('complete'));
    await idle(follow.chat);
    const settled = saved(follow.fake, 'response-1')!;
    expect(settled.status).toBe('complete');
    expect(settled.body).toBe(RUNNING.replace('Running…', 'Complete') + '\n\n> All 41 tests pass.');
    expect(follow.turns).toHaveLength(1);
    expect(follow.turns[0]!.context.remoteFollowUp).toBe('run-1');
    const final = await task();
    expect(final).toMatchObject({ remoteRunStatus: 'completed', lastResponseMessageId: 'remote-run-1-followup' });
    expect(final?.pendingRemoteRunId).toBeUndefined();
    expect(final?.pendingRemoteFollowUp).toBeUndefined();
  });

  it('blocks the task when the run was interrupted, naming the host, and writes nothing more on later looks', async () => {
    vi.useFakeTimers({ toFake: ['Date', 'setTimeout', 'clearTimeout'] });
    await savedTask();
    const follow = scenario({
      initial: [request, response()],
      lists: [[run({ status: 'interrupted', output: 'Halfway', error: 'The SSH connection closed.' })]],
    });
    await follow.chat.restoreTasks(dm());
    await vi.waitFor(async () => expect((await task())?.status).toBe('blocked'));
    const uncertain =
      'The remote run outcome is not confirmed. Check the existing run on devbox or stop it before continuing. The SSH connection closed.';
    expect(await task()).toMatchObject({ blocker: uncertain, remoteRunStatus: 'interrupted' });
    expect(saved(follow.fake, 'response-1')!.body).toBe(
      RUNNING.replace('Running…', 'Failed') + `\n\n> Halfway\n> \n> ${uncertain}`,
    );
    expect(follow.turns).toHaveLength(0);

    // The run stays interrupted, so it is looked at again; the reply and the task are already settled.
    const writes = follow.fake.saved.length;
    const settledTask = await task();
    const looks = follow.lists.length;
    while (follow.lists.length < looks + 2) await vi.advanceTimersByTimeAsync(1_000);
    expect(follow.fake.saved.length).toBe(writes);
    expect(await task()).toEqual(settledTask);
  });

  it('records a lost connection on the waiting task and keeps it waiting', async () => {
    await savedTask();
    const follow = scenario({
      initial: [request, response()],
      lists: [new Error('ssh: connect to host devbox: timed out')],
    });
    await follow.chat.restoreTasks(dm());
    expect(await task()).toMatchObject({
      status: 'working',
      pendingRemoteRunId: 'run-1',
      remoteRunConnectionError: 'ssh: connect to host devbox: timed out',
    });
    expect(follow.chat.snapshot().error).toBe(
      'Could not reconnect to saved remote runs: ssh: connect to host devbox: timed out',
    );
    expect(follow.chat.snapshot().remoteRuns).toEqual({});
    await expect(follow.chat.resumeTask(dm(), taskId)).rejects.toThrow(
      'This task is waiting for its existing remote run. Reconnecting does not submit it again.',
    );
    expect(saved(follow.fake, 'response-1')!.status).toBe('working');
  });

  it.each([
    {
      name: 'cancellation is pending',
      cancel: () => run({ status: 'cancelling' }),
      expected: {
        summary: 'Remote cancellation was requested; waiting for its confirmed result.',
        pendingRemoteRunId: 'run-1',
      },
    },
    {
      name: 'the run was cancelled',
      cancel: () => run({ status: 'cancelled', error: 'Stopped on request.' }),
      expected: { remoteRunStatus: 'cancelled', pendingRemoteRunId: undefined },
    },
    {
      name: 'the host cannot be reached',
      cancel: () => {
        throw new Error('ssh: connection refused');
      },
      expected: {
        summary:
          'The task is stopped, but remote cancellation could not be confirmed. Reconnect to check the saved run.',
        remoteRunConnectionError: 'ssh: connection refused',
        pendingRemoteRunId: 'run-1',
      },
    },
  ])('stopping the task asks the host to cancel; $name', async ({ cancel, expected }) => {
    await savedTask();
    const follow = scenario({ initial: [request, response()], cancel });
    await follow.chat.load();
    await follow.chat.stopTask(taskId);
    await vi.waitFor(async () =>
      expect(await taskFields({ status: 'stopped', ...expected })).toEqual({ status: 'stopped', ...expected }),
    );
    expect(follow.cancels).toEqual(['run-1']);
    if (expected.remoteRunStatus === 'cancelled') {
      await vi.waitFor(() =>
        expect(saved(follow.fake, 'response-1')!.body).toBe(
          RUNNING.replace('Running…', 'Stopped') + '\n\n> Stopped on request.',
        ),
      );
    }
  });
});

describe('a stopped task whose remote run the host stops later', () => {
  it('says the run was cancelled once the host confirms it, instead of still waiting', async () => {
    await savedTask();
    const follow = scenario({
      initial: [request, response()],
      lists: [[run({ status: 'cancelling' })], [run({ status: 'cancelled', error: 'Stopped on request.' })]],
      cancel: () => run({ status: 'cancelling' }),
    });
    await follow.chat.load();
    await follow.chat.stopTask(taskId);
    await vi.waitFor(async () =>
      expect((await task())?.summary).toBe('Remote cancellation was requested; waiting for its confirmed result.'),
    );
    // The next looks at the runs find the stop confirmed.
    await follow.chat.pollRemoteRuns();
    await follow.chat.pollRemoteRuns();
    await vi.waitFor(async () =>
      expect(await taskFields({ status: 'stopped', remoteRunStatus: 'cancelled', summary: '' })).toEqual({
        status: 'stopped',
        remoteRunStatus: 'cancelled',
        summary: 'Remote run cancelled. Saved results are retained.',
      }),
    );
    expect((await task())?.pendingRemoteRunId).toBeUndefined();
  });
});

describe('a remote run without a task', () => {
  const channelRequest = message({
    id: 'request-2',
    conversationId: general.id,
    body: '@ana fix the build',
    turnId: 'chain-2',
  });
  const channelResponse = message({
    id: 'response-2',
    conversationId: general.id,
    senderId: ana.id,
    role: 'assistant',
    status: 'working',
    body: RUNNING,
    replyToMessageId: 'request-2',
    turnId: 'chain-2',
    eventDepth: 1,
  });
  const channelRun = (fields: Partial<RemoteRunView>) =>
    run({
      conversationId: general.id,
      sourceMessageId: 'request-2',
      responseMessageId: 'response-2',
      taskId: undefined,
      ...fields,
    });

  it.each([
    ['the saved tasks are restored', (chat: BrivetChatSession) => chat.restoreTasks(context(general))],
    [
      'the conversation is opened after a relaunch',
      (chat: BrivetChatSession) => {
        chat.followRemoteRuns(context(general));
        return chat.load();
      },
    ],
  ])('shows the newest run’s outcome and lets the Brivet explain it once when %s', async (_, open) => {
    const runs = [
      channelRun({
        runId: 'run-old',
        status: 'failed',
        error: 'Old failure.',
        createdAt: Date.parse('2026-03-02T09:00:00.000Z'),
      }),
      channelRun({
        runId: 'run-new',
        status: 'completed',
        output: 'Build fixed.',
        createdAt: Date.parse('2026-03-02T09:02:00.000Z'),
      }),
    ];
    const follow = scenario({ conversation: general, initial: [channelRequest, channelResponse], lists: [runs] });
    await open(follow.chat);
    await vi.waitFor(() => expect(saved(follow.fake, 'remote-run-new-followup')).toBeDefined());
    await idle(follow.chat);
    expect(saved(follow.fake, 'response-2')).toMatchObject({
      status: 'complete',
      body: RUNNING.replace('Running…', 'Complete') + '\n\n> Build fixed.',
    });
    expect(follow.turns.map((turn) => [turn.delivery.brivet.id, turn.context.remoteFollowUp])).toEqual([
      [ana.id, 'run-new'],
    ]);

    expect(await follow.chat.pollRemoteRuns()).toBe(true);
    follow.chat.followRemoteRuns(context(general));
    await idle(follow.chat);
    expect(follow.turns).toHaveLength(1);
  });

  it('stops a reply’s run that outlived the page that started it, from the conversation', async () => {
    const follow = scenario({
      conversation: general,
      initial: [channelRequest, channelResponse],
      lists: [[channelRun({ status: 'running' })]],
      cancel: (runId) => channelRun({ runId, status: 'cancelling' }),
    });
    follow.chat.followRemoteRuns(context(general));
    await follow.chat.load();
    await vi.waitFor(() => expect(follow.chat.snapshot().remoteRuns['run-1']).toMatchObject({ status: 'running' }));
    expect(follow.chat.snapshot().busy).toBe(false);

    follow.chat.stop();
    await vi.waitFor(() => expect(follow.chat.snapshot().remoteRuns['run-1']).toMatchObject({ status: 'cancelling' }));
    expect(follow.cancels).toEqual(['run-1']);
    // Asked once: a run already stopping is not asked again.
    follow.chat.stop();
    await idle(follow.chat);
    expect(follow.cancels).toEqual(['run-1']);
    expect(follow.turns).toHaveLength(0);
  });

  it.each([
    {
      status: 'running' as const,
      sentence:
        "This reply's remote run is still working on devbox. Retrying now would run the task a second time: wait for its result or stop it first.",
    },
    {
      status: 'cancelling' as const,
      sentence: "This reply's remote run is still stopping on devbox. Retry once the host has confirmed the stop.",
    },
  ])('does not retry a reply while its remote run is $status, and says why', async ({ status, sentence }) => {
    const interrupted = {
      ...channelResponse,
      status: 'interrupted' as const,
      error: 'Interrupted when Brivet closed. Send a new message to continue.',
    };
    const follow = scenario({
      conversation: general,
      initial: [channelRequest, interrupted],
      lists: [[channelRun({ status })]],
    });
    await follow.chat.load();
    await follow.chat.retry(context(general), interrupted.id);
    await idle(follow.chat);
    expect(follow.turns).toHaveLength(0);
    expect(follow.chat.snapshot().events).toEqual([]);
    expect(follow.chat.snapshot().error).toBe(sentence);
  });
});

describe('chief-of-staff jobs', () => {
  const job = (fields: Record<string, unknown> = {}) => ({
    id: 'job-7',
    attempt: 1,
    sourceId: request.id,
    chiefId: chief.id,
    conversationId: anaDm.id,
    status: 'finished',
    result: 'Patched the failing test.',
    checkout: '/home/avery/.brivet/checkouts/job-7',
    ...fields,
  });

  it('saves one result message for a job reported twice and resumes the task waiting for it', async () => {
    const follow = scenario({
      initial: [],
      duringTurn: async () => {
        const [current] = await loadConversationTasks(scope);
        await saveConversationTask(scope, { ...current!, pendingJobId: 'job-7' });
      },
    });
    expect(await follow.chat.send(dm(), 'Please fix the build.')).toBe(true);
    await idle(follow.chat);
    const [waiting] = await loadConversationTasks(scope);
    expect(waiting).toMatchObject({ status: 'working', pendingJobId: 'job-7' });
    const source = waiting!.sourceMessageId;

    follow.emitJob(job({ sourceId: source, status: 'running' }));
    follow.emitJob(job({ sourceId: source }));
    follow.emitJob(job({ sourceId: source }));
    await vi.waitFor(async () => expect((await loadConversationTasks(scope))[0]?.status).toBe('complete'));
    await idle(follow.chat);
    const results = follow.fake.saved.filter((saved) => saved.id === 'workspace-code-job-7-1-result');
    expect(results).toEqual([
      expect.objectContaining({
        senderId: chief.id,
        replyToMessageId: source,
        status: 'complete',
        body: 'Patch ready for review.\n\nPatched the failing test.\n\nReview checkout\n\n    /home/avery/.brivet/checkouts/job-7',
      }),
    ]);
    const [done] = await loadConversationTasks(scope);
    expect(done?.pendingJobId).toBeUndefined();
    expect(done?.lastResponseMessageId).toBe('workspace-code-job-7-1-result');
    expect(follow.turns).toHaveLength(1);
  });

  it('shows the result as soon as the job reports it, before the journal has saved it', async () => {
    const follow = scenario({ initial: [request] });
    await follow.chat.load();
    await idle(follow.chat);
    let release = () => {};
    follow.fake.holdSaves(new Promise((resolve) => (release = resolve)));
    follow.emitJob(job());
    const shown = () =>
      follow.chat.snapshot().messages.filter((message) => message.id === 'workspace-code-job-7-1-result');
    expect(shown()).toEqual([expect.objectContaining({ status: 'complete', replyToMessageId: request.id })]);
    follow.emitJob(job());
    expect(follow.fake.saved.some((saved) => saved.id === 'workspace-code-job-7-1-result')).toBe(false);
    release();
    await idle(follow.chat);
    const saved = follow.fake.saved.filter((message) => message.id === 'workspace-code-job-7-1-result');
    expect(saved).toEqual(shown());
  });

  it('shows why jobs could not be followed', async () => {
    const follow = scenario({
      initial: [request],
      watch: async () => {
        throw new Error('The job list could not be read.');
      },
    });
    await follow.chat.load();
    await vi.waitFor(() =>
      expect(follow.chat.snapshot().error).toBe('Could not load Workspace Code jobs: The job list could not be read.'),
    );
  });

  it.each([
    {
      status: 'finished',
      expected: {
        summary: 'Task continuation stopped. The workspace job is already finished. Saved results are retained.',
        pendingJobId: undefined,
      },
    },
    {
      status: 'cancelling',
      expected: {
        summary:
          'Task continuation stopped. Workspace job cancellation was requested; its final result is still pending.',
        pendingJobId: 'job-7',
      },
    },
    {
      status: 'running',
      expected: {
        summary:
          'Task continuation stopped, but the workspace job could not be cancelled: The workspace job is still running; cancellation was not confirmed.',
        pendingJobId: 'job-7',
      },
    },
  ])('stopping a task whose job is $status says what became of the job', async ({ status, expected }) => {
    await savedTask({
      pendingRemoteRunId: undefined,
      pendingJobId: 'job-7',
      phase: 'checkpoint',
      remoteRunHost: undefined,
      remoteRunStatus: undefined,
    });
    const follow = scenario({ initial: [request, response('Queued.', 'complete')], cancelJob: () => job({ status }) });
    await follow.chat.load();
    await follow.chat.stopTask(taskId);
    await vi.waitFor(async () =>
      expect(await taskFields({ status: 'stopped', ...expected })).toEqual({ status: 'stopped', ...expected }),
    );
    expect(follow.jobCancels).toEqual([
      { scope, conversationId: anaDm.id, sourceId: request.id, chiefId: ana.id, jobId: 'job-7' },
    ]);
  });
});

describe('reviewing a saved answer', () => {
  const answer = response(RUNNING.replace('Running…', 'Complete') + '\n\n> Fixed.', 'complete');

  it('refuses a request that is not the latest, and one without a saved answer', async () => {
    const later = message({ id: 'request-9', conversationId: anaDm.id, body: 'And the docs?', turnId: 'chain-9' });
    const follow = scenario({ initial: [request, answer, later] });
    await expect(follow.chat.reviewTask(dm(), request.id)).rejects.toThrow(
      'Only the latest owner request in this DM can be reviewed.',
    );
    await expect(follow.chat.reviewTask(dm(), later.id)).rejects.toThrow(
      'There is no saved Brivet response to review.',
    );
    expect(await loadConversationTasks(scope)).toEqual([]);
  });

  it('saves a task for the answering Brivet and assesses the saved answer', async () => {
    const follow = scenario({ initial: [request, answer] });
    const versions: ConversationTask[] = [];
    const stop = subscribeConversationTasks(() => {
      const first = JSON.parse(window.localStorage.getItem(tasksStorageKey(scope)) ?? '[]') as ConversationTask[];
      if (first[0]) versions.push(first[0]);
    });
    await follow.chat.reviewTask(dm(), request.id);
    stop();
    expect(versions[0]).toMatchObject({
      brivetId: ana.id,
      sourceMessageId: request.id,
      status: 'working',
      summary: 'Reviewing the saved response before continuing.',
      phase: 'assessing',
      lastResponseMessageId: 'response-1',
      steps: 0,
    });
    await idle(follow.chat);
    expect(await task()).toMatchObject({ status: 'complete', summary: 'The build is fixed.', steps: 0 });
    expect(follow.turns).toHaveLength(0);
  });
});

describe('a job the Chief of Staff queues from a conversation', () => {
  it('ends the turn with the queued reply, keeps the task waiting, and resumes it once on the result', async () => {
    const chiefDm = conversation('dm-chief', 'dm', [avery.id, chief.id], { name: 'Chief of staff' });
    const fake = fakeJournal({ turn: runReplyTurn });
    const answers = [
      JSON.stringify({ action: 'chief_tool', request: { tool: 'start_code', task: 'Fix the failing test.' } }),
      complete,
    ];
    const models = fakeModels({ 'gpt-5': () => ({ text: answers.shift() ?? complete }) });
    let onJob: (job: unknown) => void = () => undefined;
    let queued: NativeChiefJob | undefined;
    const chiefTool = vi.fn<NonNullable<SessionDependencies['chiefTool']>>(async (_context, brivet, event) => {
      queued = {
        id: 'job-7',
        scope,
        attempt: 1,
        sourceId: event.message.id,
        chiefId: brivet.id,
        conversationId: chiefDm.id,
        agent: 'codex',
        status: 'queued',
        checkout: null,
        base: null,
        result: null,
        retrySources: [],
      };
      return { data: queued, job: queued };
    });
    const chat = new BrivetChatSession(
      scope,
      chiefDm.id,
      {
        ...fake.dependencies,
        ...models.dependencies,
        chiefTool,
        tasks: {
          list: loadConversationTasks,
          save: (taskScope, task) => saveConversationTask(taskScope, task),
          notify: async () => ({ delivered: true }),
        },
        watchChiefJobs: async (_scope, _conversationId, callback) => {
          onJob = (job) => callback(job as NativeChiefJob);
          return () => undefined;
        },
      },
      new LaneScheduler(),
    );
    sessions.push(chat);
    await chat.send(context(chiefDm, { conversations: [chiefDm] }), 'CoS, please fix the failing test.');
    await idle(chat);

    expect(models.requests).toHaveLength(1);
    expect(models.requests[0]!.messages[0]!.content).toContain('You have supervisor tools for the current owner');
    const reply = fake.saved.filter((saved) => saved.senderId === chief.id).at(-1)!;
    expect(reply).toMatchObject({
      status: 'complete',
      body: 'I’ve queued the coding work and will report the outcome here.',
    });
    const [waiting] = await loadConversationTasks(scope);
    expect(waiting).toMatchObject({ status: 'working', pendingJobId: 'job-7', phase: 'checkpoint' });

    const finished = { ...queued!, status: 'finished', result: 'The test passes.', checkout: '/tmp/checkout_1' };
    onJob(finished);
    onJob(finished);
    await vi.waitFor(async () => expect((await loadConversationTasks(scope))[0]?.status).toBe('complete'));
    await idle(chat);
    expect(fake.saved.filter((saved) => saved.id === 'workspace-code-job-7-1-result')).toEqual([
      expect.objectContaining({
        body: 'Patch ready for review.\n\nThe test passes.\n\nReview checkout\n\n    /tmp/checkout_1',
        replyToMessageId: waiting!.sourceMessageId,
      }),
    ]);
    expect(models.requests).toHaveLength(2);
    expect(chiefTool).toHaveBeenCalledTimes(1);
  });
});
