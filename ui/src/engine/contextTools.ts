// Context tools within a turn: supervisor tools, project tools and the
// agent-setup commands of the command language. Each call's result goes back
// to the model, within a fixed number of calls per turn.
import { chiefJobStatusMessage, readChiefJob } from '../jobs/jobRecords';
import { isPlainObject, type LocalChatMessage } from '../journal/records';
import type { BrivetConfiguration } from '../workspace/types';
import type { ConversationTask } from '../tasks';
import type { ReplyAction } from './actions';
import type { TurnAvailability } from './availability';
import { modelSetupSummary, type ModelSetupResult } from './brivetSetup';
import { errorSentence, isAbortError, throwIfAborted } from './errors';
import type { InferenceMessage } from './inferenceMessages';
import * as texts from './toolLoopTexts';
import { turnReplyBody } from './turnActionState';
import type { RunningTurn, StepRead } from './runningTurn';
import type { ConversationContext } from './types';

const TASK_CHECKPOINT_UNAVAILABLE = 'The saved task checkpoint is unavailable. No further work was started.';
const AGENT_SETUP_COMMANDS = new Set(['agents.context', 'agents.create', 'agents.update']);

/** What the context tools of one turn have used and learned so far. */
export interface ContextToolState {
  calls: number;
  /** Project sources listed in this turn, by key, and whether an excerpt was read. */
  sources: Map<string, boolean>;
  briefs: number;
  /** The context the turn works from, refreshed after a workspace change. */
  context: ConversationContext;
}

export interface ContextToolSetup {
  turn: RunningTurn;
  availability: TurnAvailability;
  state: ContextToolState;
  messages: InferenceMessage[];
  /** The visible history up to and including the event message. */
  historyUpToEvent: readonly LocalChatMessage[];
  usesDefaultTemplate: boolean;
  /** One more model step; resolves with its text as the model wrote it and its action. */
  step(label: string, messages: InferenceMessage[]): Promise<StepRead>;
}

type ContextToolAction = Extract<ReplyAction, { action: 'brivet_cli' | 'chief_tool' | 'project_tool' }>;

export function isContextToolAction(action: ReplyAction | undefined): action is ContextToolAction {
  if (action?.action === 'chief_tool' || action?.action === 'project_tool') return true;
  return (
    action?.action === 'brivet_cli' &&
    isPlainObject(action.request) &&
    AGENT_SETUP_COMMANDS.has(action.request.command as string)
  );
}

function checkAvailable(action: ContextToolAction, availability: TurnAvailability): void {
  if (action.action === 'brivet_cli' && !availability.agentSetup) throw new Error(texts.AGENT_SETUP_UNAVAILABLE);
  if (action.action === 'project_tool' && !availability.projectTools) throw new Error(texts.PROJECT_TOOLS_UNAVAILABLE);
  if (action.action === 'chief_tool' && !availability.supervisorTools) {
    throw new Error(texts.SUPERVISOR_TOOLS_UNAVAILABLE);
  }
}

async function runCall(setup: ContextToolSetup, action: ContextToolAction): Promise<unknown> {
  const { turn, state } = setup;
  const { dependencies, brivet, event, signal } = turn;
  const history = [...setup.historyUpToEvent];
  if (action.action === 'brivet_cli') {
    if (!dependencies.executeCli) throw new Error(texts.AGENT_SETUP_UNAVAILABLE);
    return dependencies.executeCli(action.request, {
      brivetId: brivet.id,
      requestActorId: event.message.senderId,
      sourceMessageId: event.message.id,
      scope: state.context.scope,
      conversationId: state.context.conversation.id,
      history,
      signal,
      trace: turn.context.trace,
      send: () => {
        throw new Error(texts.AGENT_SETUP_CANNOT_SEND);
      },
      delete: () => {
        throw new Error(texts.AGENT_SETUP_CANNOT_DELETE);
      },
    });
  }
  const call = action.action === 'project_tool' ? dependencies.projectTool : dependencies.chiefTool;
  if (!call) {
    throw new Error(
      action.action === 'project_tool' ? texts.PROJECT_TOOLS_UNAVAILABLE : texts.SUPERVISOR_TOOLS_UNAVAILABLE,
    );
  }
  return call(state.context, brivet, event, history, action.request, signal);
}

function savedBrivet(data: Record<string, unknown>): BrivetConfiguration | undefined {
  const { brivet } = data;
  if (data.saved !== true || !isPlainObject(brivet)) return undefined;
  const { id, displayName, handle } = brivet;
  if (typeof id !== 'string' || typeof displayName !== 'string' || typeof handle !== 'string') return undefined;
  return brivet as unknown as BrivetConfiguration;
}

/** The receipt a call leaves in the reply for the person to see, if any. */
function receiptOf(
  action: ContextToolAction,
  data: unknown,
): { key: string; text: string; saved?: BrivetConfiguration } | undefined {
  if (!isPlainObject(data)) return undefined;
  const command = isPlainObject(action.request) ? action.request.command : undefined;
  const saved = (command === 'agents.create' || command === 'agents.update') && savedBrivet(data);
  if (saved) {
    const verb = command === 'agents.create' ? 'Created' : 'Updated';
    const assignments = JSON.stringify({
      managerId: data.managerId,
      channelIds: data.channelIds,
      projectIds: data.projectIds,
    });
    const details = [
      `Saved assignments: ${assignments}.`,
      modelSetupSummary(data.modelSetup as ModelSetupResult | undefined),
      'Inference and execution readiness are unverified.',
    ].filter((part) => part !== '');
    return {
      key: JSON.stringify([command, saved.id, data.requestId ?? null]),
      text: `${verb} ${saved.displayName} (@${saved.handle}). Saved agent ID: ${saved.id}.\n\n${details.join(' ')}`,
      saved,
    };
  }
  if (typeof data.receipt === 'string') return { key: JSON.stringify(['chart', data.receipt]), text: data.receipt };
  return undefined;
}

async function keepReceipt(setup: ContextToolSetup, action: ContextToolAction, data: unknown): Promise<void> {
  const { turn, state } = setup;
  const receipt = receiptOf(action, data);
  if (!receipt) return;
  if (receipt.saved) {
    const saved = receipt.saved;
    state.context = {
      ...state.context,
      brivets: state.context.brivets.map((brivet) => (brivet.id === saved.id ? { ...brivet, ...saved } : brivet)),
    };
  }
  if (turn.actions.receipts.get(receipt.key) === receipt.text) return;
  turn.actions.receipts.set(receipt.key, receipt.text);
  await turn.showReply({ body: turnReplyBody(turn.actions) });
}

/** After a change to the workspace the turn works from the fresh one; a failed refresh is only a warning. */
async function refreshAfterChange(setup: ContextToolSetup): Promise<string | undefined> {
  const { turn, state } = setup;
  try {
    const [fresh] = await Promise.all([
      turn.dependencies.refresh(state.context.scope),
      state.context.onConversationChanged?.(),
    ]);
    state.context = { ...state.context, ...fresh };
    return undefined;
  } catch (error) {
    throwIfAborted(turn.signal);
    return texts.refreshWarning(errorSentence(error));
  } finally {
    throwIfAborted(turn.signal);
  }
}

function sourceKey(setup: ContextToolSetup, request: Record<string, unknown>, sourceId: unknown): string {
  return JSON.stringify([request.brivetId ?? setup.turn.brivet.id, request.projectId ?? null, sourceId]);
}

function trackProjectWork(setup: ContextToolSetup, action: ContextToolAction, data: unknown): void {
  if (action.action !== 'project_tool' || !isPlainObject(action.request) || !isPlainObject(data)) return;
  const { request } = action;
  const { sources } = setup.state;
  if (request.tool === 'sources' && Array.isArray(data.sources)) {
    for (const source of data.sources) {
      const id = isPlainObject(source) ? source.id : undefined;
      const key = sourceKey(setup, request, id);
      if (id !== undefined && !sources.has(key)) sources.set(key, false);
    }
  }
  if (
    (request.tool === 'read_source' || request.tool === 'search_source') &&
    Array.isArray(data.excerpts) &&
    data.excerpts.length > 0
  ) {
    sources.set(sourceKey(setup, request, request.linkId), true);
  }
  if (request.tool === 'save_brief' && data.saved === true) setup.state.briefs += 1;
}

/** The limit reply, as the model would have written it. */
function limitReply(setup: ContextToolSetup, limit: number): StepRead {
  const read = [...setup.state.sources.values()].filter(Boolean).length;
  const body = texts.contextLimitSentence(limit, {
    listed: setup.state.sources.size,
    read,
    briefs: setup.state.briefs,
  });
  const document = { action: 'respond', body };
  return { text: JSON.stringify(document), document, action: { action: 'respond', body, matchedNodeIds: [] } };
}

/** The running task now waits for the job; failing to record that is a save failure of the turn. */
async function taskWaitsForJob(turn: RunningTurn, jobId: string): Promise<void> {
  const task = turn.context.task;
  if (!isPlainObject(task) || typeof task.id !== 'string') return;
  const { scope } = turn.context;
  try {
    const store = turn.dependencies.tasks;
    if (!store?.list || !store.save) throw new Error(TASK_CHECKPOINT_UNAVAILABLE);
    const saved = (await store.list(scope)).find((candidate) => isPlainObject(candidate) && candidate.id === task.id);
    // The turn's task is the saved record it was given; the store checks it again.
    const current = saved ?? (task as unknown as ConversationTask);
    await store.save(scope, {
      ...current,
      pendingJobId: jobId,
      phase: 'checkpoint',
      updatedAt: new Date().toISOString(),
    });
  } catch (error) {
    turn.saveFailed(error);
    throw error;
  }
}

/** A queued job ends the turn: its status text is the reply, and it reports its result later. */
async function endWithQueuedJob(turn: RunningTurn, value: unknown): Promise<void> {
  const job = readChiefJob(value);
  await taskWaitsForJob(turn, job.id);
  await turn.showReply({ status: 'complete', body: turnReplyBody(turn.actions, chiefJobStatusMessage(job)) });
  turn.session.finish({ status: 'acted', responseMessageId: turn.reply.id });
}

/**
 * Runs context-tool calls while the model asks for them. Resolves with the
 * next text and action to read, or undefined when a queued job ended the
 * turn; a stop or a save failure passes on.
 */
export async function runContextTools(setup: ContextToolSetup, first: StepRead): Promise<StepRead | undefined> {
  const { turn, availability, state } = setup;
  let current = first;
  while (isContextToolAction(current.action)) {
    const action = current.action;
    const limit = availability.projectTools ? texts.CONTEXT_TOOL_LIMIT_WITH_PROJECTS : texts.CONTEXT_TOOL_LIMIT;
    checkAvailable(action, availability);
    if (state.calls >= limit) {
      return limitReply(setup, limit);
    }
    throwIfAborted(turn.signal);
    turn.actions.toolRan = true;
    state.calls += 1;

    let result: { ok: true; data: unknown; warning?: string } | { ok: false; error: string };
    try {
      const data = await runCall(setup, action);
      await keepReceipt(setup, action, data);
      const changed = action.action === 'brivet_cli' || (isPlainObject(data) && data.workspaceChanged === true);
      if (!(isPlainObject(data) && data.workspaceChanged === true)) throwIfAborted(turn.signal);
      turn.input.acted();
      const warning = changed ? await refreshAfterChange(setup) : undefined;
      trackProjectWork(setup, action, data);
      if (action.action === 'chief_tool' && isPlainObject(data) && data.job !== undefined) {
        await endWithQueuedJob(turn, data.job);
        return undefined;
      }
      result = { ok: true, data, ...(warning ? { warning } : {}) };
    } catch (error) {
      if (turn.saveFailure || isAbortError(error) || turn.signal.aborted) throw error;
      result = { ok: false, error: errorSentence(error) };
    }

    const feedback = texts.contextToolFeedback({
      kind: action.action,
      result,
      eventId: turn.event.message.id,
      remaining: limit - state.calls,
      defaultTemplate: setup.usesDefaultTemplate,
    });
    setup.messages.push({ role: 'assistant', content: current.text }, { role: 'user', content: feedback });
    current = await setup.step(`chief-${state.calls}`, setup.messages);
  }
  return current;
}
