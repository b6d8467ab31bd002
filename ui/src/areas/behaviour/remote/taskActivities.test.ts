import { describe, expect, it } from 'vitest';
import { formatExchange } from '../../data/messages/toolTranscript';
import type { LocalChatMessage } from '../../data/journal/records';
import type { ConversationTask } from '../../data/tasks/taskRecords';
import { replyActivities, taskActivities, type ActivityState } from './taskActivities';

const task = (fields: Partial<ConversationTask> = {}): ConversationTask => ({
  id: 'task-1',
  conversationId: 'dm-1',
  brivetId: 'brivet-ana',
  sourceMessageId: 'message-1',
  status: 'working',
  summary: '',
  createdAt: '2026-03-02T09:00:00.000Z',
  updatedAt: '2026-03-02T09:00:00.000Z',
  steps: 1,
  stalls: 0,
  ...fields,
});

const idle: ActivityState = { remoteRuns: {}, busy: false, loading: false, messages: [], capabilities: {} };
const running = formatExchange('Ana', {
  tool: 'codex',
  model: 'gpt-5',
  prompt: 'Fix the build.',
  status: 'running',
  output: '',
});
const reply = (body: string): LocalChatMessage => ({
  id: 'reply-1',
  conversationId: 'dm-1',
  senderId: 'brivet-ana',
  role: 'assistant',
  status: 'working',
  body,
  replyToMessageId: 'message-1',
  createdAt: '2026-03-02T09:01:00.000Z',
});

describe('the activity of a working task', () => {
  it.each([
    { name: 'a finished task', task: task({ status: 'complete' }), state: idle, expected: [] },
    {
      name: 'a pending job',
      task: task({ pendingJobId: 'job-1', pendingRemoteRunId: 'run-1' }),
      state: idle,
      expected: [['workspace-job', 'Waiting for workspace job', false]],
    },
    {
      name: 'a run that lost its connection',
      task: task({ pendingRemoteRunId: 'run-1', remoteRunHost: 'devbox', remoteRunConnectionError: 'timed   out' }),
      state: { ...idle, remoteRuns: { 'run-1': {} } },
      expected: [['remote-reconnecting', 'Reconnecting to devbox', false, 'timed out']],
    },
    {
      name: 'a run the engine has not seen yet',
      task: task({ pendingRemoteRunId: 'run-1' }),
      state: idle,
      expected: [['remote-reconnecting', 'Reconnecting to SSH host', false]],
    },
    {
      name: 'a running run',
      task: task({ pendingRemoteRunId: 'run-1', remoteRunHost: 'devbox', remoteRunStatus: 'running' }),
      state: { ...idle, remoteRuns: { 'run-1': {} } },
      expected: [
        [
          'remote-running',
          'Running on devbox',
          true,
          'The remote tool is running. Its result will be saved when it finishes.',
        ],
      ],
    },
    {
      name: 'a run being stopped',
      task: task({ pendingRemoteRunId: 'run-1', remoteRunHost: 'devbox', remoteRunStatus: 'cancelling' }),
      state: { ...idle, remoteRuns: { 'run-1': {} } },
      expected: [['remote-cancelling', 'Stopping on devbox', false]],
    },
    { name: 'an idle engine', task: task({ phase: 'assessing' }), state: idle, expected: [] },
    {
      name: 'an assessment',
      task: task({ phase: 'assessing' }),
      state: { ...idle, busy: true },
      expected: [['assessing', 'Checking progress', true]],
    },
    {
      name: 'a checkpoint',
      task: task({ phase: 'checkpoint', nextStep: 'Write the tests.' }),
      state: { ...idle, busy: true },
      expected: [['checkpoint', 'Preparing next step', true, 'Write the tests.']],
    },
    {
      name: 'a coding tool in the reply',
      task: task({ phase: 'responding' }),
      state: {
        ...idle,
        busy: true,
        messages: [reply(running)],
        capabilities: { 'brivet-ana': { capability: 'tool', model: '@codex [gpt-5]' } },
      },
      expected: [['tool:codex', 'Running Codex', true, 'Codex · gpt-5 — Fix the build.']],
    },
    {
      name: 'a vision capability',
      task: task({ phase: 'responding' }),
      state: {
        ...idle,
        busy: true,
        messages: [reply('')],
        capabilities: { 'brivet-ana': { capability: 'vision', model: 'gpt-5' } },
      },
      expected: [['capability:vision', 'Using vision', true, 'Model: gpt-5']],
    },
  ])('$name', ({ task: given, state, expected }) => {
    const activities = taskActivities(given, state);
    expect(activities.map(({ key, label, active }) => [JSON.parse(key)[1], label, active])).toEqual(
      expected.map(([kind, label, active]) => [kind, label, active]),
    );
    expected.forEach((row, index) => {
      if (row[3] !== undefined) expect(activities[index]!.detail).toBe(row[3]);
    });
  });
});

describe('the activity of a working reply outside a task', () => {
  const run = (fields: Record<string, unknown>) => ({
    'run-1': { runId: 'run-1', responseMessageId: 'reply-1', host: 'loopback-host', status: 'running', ...fields },
  });
  it.each([
    { name: 'a remote run', state: { ...idle, remoteRuns: run({}) }, expected: ['Running on loopback-host', true] },
    {
      name: 'a remote run out of reach',
      state: { ...idle, remoteRuns: run({ connectionError: 'Connection refused' }) },
      expected: ['Reconnecting to loopback-host', false],
    },
    {
      name: 'a remote run being stopped',
      state: { ...idle, remoteRuns: run({ status: 'cancelling' }) },
      expected: ['Stopping on loopback-host', false],
    },
    {
      name: 'a remote run on its way',
      state: { ...idle, remoteRuns: run({ status: 'starting' }) },
      expected: ['Connecting to loopback-host', false],
    },
    { name: 'a settled remote run', state: { ...idle, remoteRuns: run({ status: 'completed' }) }, expected: [] },
    { name: 'a run of another reply', state: { ...idle, remoteRuns: run({ responseMessageId: 'x' }) }, expected: [] },
    {
      name: 'a local tool',
      state: { ...idle, busy: true, capabilities: { 'brivet-ana': { capability: 'tool', model: '@codex [gpt-5]' } } },
      expected: ['Running Codex', true],
    },
  ])('$name', ({ state, expected }) => {
    const activities = replyActivities(reply(running), state);
    expect(activities.flatMap(({ label, active }) => [label, active])).toEqual(expected);
  });

  it('is nothing for a finished reply', () => {
    expect(replyActivities({ ...reply(running), status: 'complete' }, { ...idle, remoteRuns: run({}) })).toEqual([]);
  });
});
