// The one line of ongoing work a working task shows: a job or a remote run
// it waits for, the check between steps, or the tool its reply is using.
import type { CapabilityInUse } from '../../data/conversations/types';
import { parseToolConversation } from '../../data/messages/toolTranscript';
import type { LocalChatMessage } from '../../data/journal/records';
import type { ConversationTask } from '../../data/tasks/taskRecords';
import { truncateText } from '../../../kit/textHelpers';
import { isRemoteRunSettled, type RemoteRunView } from './remoteRuns';

export interface TaskActivity {
  key: string;
  label: string;
  detail?: string;
  /** False while the work waits on something else: the view shows it as idle. */
  active?: boolean;
}

/** The parts of the engine's state an activity is read from. */
export interface ActivityState {
  remoteRuns: Record<string, unknown>;
  busy: boolean;
  loading: boolean;
  messages: readonly LocalChatMessage[];
  capabilities: Record<string, CapabilityInUse>;
}

const TOOL_NAMES: Record<string, string> = { codex: 'Codex', claude: 'Claude' };
const CAPABILITY_LABELS: Record<string, string> = {
  vision: 'Using vision',
  image: 'Using image tool',
  video: 'Using video tool',
  audio: 'Using audio tool',
  voice: 'Using voice tool',
};

const entry = (task: ConversationTask, kind: string, label: string, detail: string, active: boolean) => ({
  key: JSON.stringify([task.id, kind]),
  label,
  detail,
  active,
});

function remoteActivity(task: ConversationTask, state: ActivityState): TaskActivity {
  const host = task.remoteRunHost ?? 'SSH host';
  if (task.remoteRunConnectionError !== undefined) {
    return entry(
      task,
      'remote-reconnecting',
      `Reconnecting to ${host}`,
      truncateText(task.remoteRunConnectionError),
      false,
    );
  }
  if (state.remoteRuns[task.pendingRemoteRunId!] === undefined) {
    return entry(
      task,
      'remote-reconnecting',
      `Reconnecting to ${host}`,
      'Checking the saved remote run after reconnecting; no new job is being submitted.',
      false,
    );
  }
  if (task.remoteRunStatus === 'cancelling') {
    return entry(
      task,
      'remote-cancelling',
      `Stopping on ${host}`,
      'Remote cancellation was requested; waiting for its confirmed result.',
      false,
    );
  }
  if (task.remoteRunStatus === 'running') {
    const detail = task.remoteRunActivity ?? 'The remote tool is running. Its result will be saved when it finishes.';
    return entry(task, 'remote-running', `Running on ${host}`, truncateText(detail), true);
  }
  const detail = task.remoteRunActivity ?? 'Checking the saved remote run. No new job is being submitted.';
  return entry(task, 'remote-starting', `Connecting to ${host}`, truncateText(detail), false);
}

/** What the Brivet's working reply to the task is doing right now, when anything. */
function replyActivity(task: ConversationTask, state: ActivityState): TaskActivity | undefined {
  const newest = state.messages.findLast(
    (message) => message.role === 'assistant' && message.senderId === task.brivetId && message.deleted !== true,
  );
  if (newest?.status !== 'working' || newest.replyToMessageId !== task.sourceMessageId) return undefined;
  return toolActivity(task.id, newest, state);
}

/** The coding tool or capability a working reply is using, keyed under `ownerId`. */
function toolActivity(ownerId: string, reply: LocalChatMessage, state: ActivityState): TaskActivity | undefined {
  const inUse = state.capabilities[reply.senderId];
  if (!inUse) return undefined;
  const keyed = (kind: string, label: string, detail: string) => ({
    key: JSON.stringify([ownerId, kind]),
    label,
    detail,
    active: true,
  });
  const exchange = parseToolConversation(reply.body);
  const last = exchange?.exchanges.at(-1);
  if (
    last?.status === 'running' &&
    exchange!.reply.trim() === '' &&
    inUse.model === `@${last.tool} [${last.model}]` &&
    TOOL_NAMES[last.tool] !== undefined
  ) {
    const name = TOOL_NAMES[last.tool]!;
    const prompt = last.prompt.trim() === '' ? '' : ` — ${truncateText(last.prompt)}`;
    return keyed(`tool:${last.tool}`, `Running ${name}`, `${name} · ${truncateText(last.model, 100)}${prompt}`);
  }
  if (inUse.capability === 'brain') {
    const label =
      inUse.model === 'codex' ? 'Running Codex' : inUse.model === 'claude' ? 'Running Claude' : 'Using coding tool';
    return keyed('coding-capability', label, truncateText(`Coding tool: ${inUse.model}`));
  }
  const label = CAPABILITY_LABELS[inUse.capability];
  if (label === undefined) return undefined;
  return keyed(`capability:${inUse.capability}`, label, truncateText(`Model: ${inUse.model}`));
}

/** The unsettled remote run a reply's tool started, as the session last saw it. */
function replyRemoteRun(reply: LocalChatMessage, state: ActivityState): RemoteRunView | undefined {
  return Object.values(state.remoteRuns).find(
    (run): run is RemoteRunView =>
      typeof run === 'object' &&
      run !== null &&
      (run as RemoteRunView).responseMessageId === reply.id &&
      !isRemoteRunSettled(run as RemoteRunView),
  );
}

/**
 * What a working reply outside a task is doing: the remote run its tool
 * started (on which host, and whether it is reachable), else the tool or
 * capability it is using.
 */
export function replyActivities(reply: LocalChatMessage, state: ActivityState): TaskActivity[] {
  if (reply.role !== 'assistant' || reply.status !== 'working' || reply.deleted === true) return [];
  const run = replyRemoteRun(reply, state);
  if (run) {
    const key = (kind: string) => JSON.stringify([reply.id, kind]);
    if (run.connectionError !== undefined) {
      return [
        {
          key: key('remote-reconnecting'),
          label: `Reconnecting to ${run.host}`,
          detail: truncateText(run.connectionError),
          active: false,
        },
      ];
    }
    if (run.status === 'cancelling') {
      return [
        {
          key: key('remote-cancelling'),
          label: `Stopping on ${run.host}`,
          detail: 'Remote cancellation was requested; waiting for its confirmed result.',
          active: false,
        },
      ];
    }
    if (run.status !== 'running') {
      const detail = run.activity ?? 'Starting the remote tool on its host.';
      return [
        {
          key: key('remote-starting'),
          label: `Connecting to ${run.host}`,
          detail: truncateText(detail),
          active: false,
        },
      ];
    }
    const detail = run.activity ?? 'The remote tool is running. Its result will be saved when it finishes.';
    return [
      { key: key('remote-running'), label: `Running on ${run.host}`, detail: truncateText(detail), active: true },
    ];
  }
  const activity = state.busy ? toolActivity(reply.id, reply, state) : undefined;
  return activity ? [activity] : [];
}

/** None or one entry: the first rule that applies. */
export function taskActivities(task: ConversationTask | undefined, state: ActivityState): TaskActivity[] {
  if (!task || task.status !== 'working') return [];
  if (task.pendingJobId !== undefined) {
    return [
      entry(
        task,
        'workspace-job',
        'Waiting for workspace job',
        'A workspace job is pending; its result is not confirmed yet.',
        false,
      ),
    ];
  }
  if (task.pendingRemoteRunId !== undefined) return [remoteActivity(task, state)];
  if (!state.busy || state.loading) return [];
  if (task.phase === 'assessing') {
    return [
      entry(
        task,
        'assessing',
        'Checking progress',
        'Checking whether the original request is complete, can continue, or needs attention.',
        true,
      ),
    ];
  }
  if (task.phase === 'checkpoint') {
    const detail = task.nextStep ?? 'Preparing to continue the current request.';
    return [entry(task, 'checkpoint', 'Preparing next step', truncateText(detail), true)];
  }
  const activity = replyActivity(task, state);
  return activity ? [activity] : [];
}
