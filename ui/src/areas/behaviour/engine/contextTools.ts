// Context tools within a turn: supervisor tools, project tools and the
// agent-setup commands of the command language. Each call's result goes back
// to the model, within a fixed number of calls per turn.
import type { CliOutcome } from '../cli/executeBrivetCli';
import type { SupervisorToolResult } from '../jobs/chiefTool';
import type { NativeChiefJob } from '../jobs/jobCommands';
import { chiefJobStatusMessage, readChiefJob } from '../jobs/jobRecords';
import { isPlainObject, type LocalChatMessage } from '../../data/journal/records';
import type { ProjectToolResult } from '../projects/projectTool';
import type { BrivetConfiguration } from '../../data/workspace/types';
import type { ReplyAction } from './actions';
import type { TurnAvailability } from './availability';
import { modelSetupSummary } from './brivetSetup';
import { errorSentence } from '../../../kit/errorSentence';
import { isAbortError, throwIfAborted } from '../../../kit/stopping';
import type { InferenceMessage } from './inferenceMessages';
import * as texts from './toolLoopTexts';
import type { ContextToolFeedbackResult } from './toolLoopTexts';
import { turnReplyBody } from './turnActionState';
import { laterStep } from './modelStep';
import type { RunningTurn, StepRead } from './runningTurn';
import type { ConversationContext } from '../../data/conversations/types';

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
}

type ContextToolAction = Extract<ReplyAction, { action: 'brivet_cli' | 'chief_tool' | 'project_tool' }>;

/** A context tool's answer, by the kind of tool that gave it. */
type ContextToolAnswer =
  | { kind: 'brivet_cli'; outcome: CliOutcome }
  | { kind: 'chief_tool'; result: SupervisorToolResult }
  | { kind: 'project_tool'; result: ProjectToolResult };

/** What the model reads of an answer: the command's record, or the tool's data. */
function modelData(answer: ContextToolAnswer) {
  return answer.kind === 'brivet_cli' ? answer.outcome.result : answer.result.data;
}

/** Whether the answer changed the workspace the turn works from. */
function changedWorkspace(answer: ContextToolAnswer): boolean {
  return answer.kind === 'brivet_cli' || (answer.kind === 'chief_tool' && 'workspaceChanged' in answer.result);
}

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

async function runCall(setup: ContextToolSetup, action: ContextToolAction): Promise<ContextToolAnswer> {
  const { turn, state } = setup;
  const { dependencies, brivet, event, signal } = turn;
  const history = [...setup.historyUpToEvent];
  if (action.action === 'brivet_cli') {
    if (!dependencies.executeCli) throw new Error(texts.AGENT_SETUP_UNAVAILABLE);
    const outcome = await dependencies.executeCli(action.request, {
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
    return { kind: 'brivet_cli', outcome };
  }
  if (action.action === 'project_tool') {
    if (!dependencies.projectTool) throw new Error(texts.PROJECT_TOOLS_UNAVAILABLE);
    const result = await dependencies.projectTool(state.context, brivet, event, history, action.request, signal);
    return { kind: 'project_tool', result };
  }
  if (!dependencies.chiefTool) throw new Error(texts.SUPERVISOR_TOOLS_UNAVAILABLE);
  return {
    kind: 'chief_tool',
    result: await dependencies.chiefTool(state.context, brivet, event, history, action.request, signal),
  };
}

/** The receipt a call leaves in the reply for the person to see, if any. */
function receiptOf(answer: ContextToolAnswer): { key: string; text: string; saved?: BrivetConfiguration } | undefined {
  if (answer.kind === 'chief_tool') {
    const { result } = answer;
    return 'receipt' in result ? { key: JSON.stringify(['chart', result.receipt]), text: result.receipt } : undefined;
  }
  if (answer.kind !== 'brivet_cli') return undefined;
  const { outcome } = answer;
  if (outcome.command !== 'agents.create' && outcome.command !== 'agents.update') return undefined;
  const { brivet: saved, managerId, channelIds, projectIds, modelSetup, requestId } = outcome.result;
  const verb = outcome.command === 'agents.create' ? 'Created' : 'Updated';
  const assignments = JSON.stringify({ managerId, channelIds, projectIds });
  const details = [
    `Saved assignments: ${assignments}.`,
    modelSetupSummary(modelSetup),
    'Inference and execution readiness are unverified.',
  ].filter((part) => part !== '');
  return {
    key: JSON.stringify([outcome.command, saved.id, requestId ?? null]),
    text: `${verb} ${saved.displayName} (@${saved.handle}). Saved agent ID: ${saved.id}.\n\n${details.join(' ')}`,
    saved,
  };
}

async function keepReceipt(setup: ContextToolSetup, answer: ContextToolAnswer): Promise<void> {
  const { turn, state } = setup;
  const receipt = receiptOf(answer);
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

function trackProjectWork(setup: ContextToolSetup, action: ContextToolAction, answer: ContextToolAnswer): void {
  if (answer.kind !== 'project_tool' || !isPlainObject(action.request)) return;
  const { request } = action;
  const { data } = answer.result;
  const { sources } = setup.state;
  if (request.tool === 'sources' && 'sources' in data) {
    for (const { id } of data.sources) {
      const key = sourceKey(setup, request, id);
      if (!sources.has(key)) sources.set(key, false);
    }
  }
  if ((request.tool === 'read_source' || request.tool === 'search_source') && 'excerpts' in data) {
    if (data.excerpts.length > 0) sources.set(sourceKey(setup, request, request.linkId), true);
  }
  if (request.tool === 'save_brief' && 'brief' in data && data.saved) setup.state.briefs += 1;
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
  if (!task) return;
  const { scope } = turn.context;
  try {
    const store = turn.dependencies.tasks;
    if (!store?.list || !store.save) throw new Error(TASK_CHECKPOINT_UNAVAILABLE);
    // The turn's task is the saved record it was given; the store checks it again.
    const current = (await store.list(scope)).find((candidate) => candidate.id === task.id) ?? task;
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
async function endWithQueuedJob(turn: RunningTurn, queued: NativeChiefJob): Promise<void> {
  // The queue's record is checked again: the conversation shows its fields.
  const job = readChiefJob(queued);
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

    let result: ContextToolFeedbackResult;
    try {
      const answer = await runCall(setup, action);
      await keepReceipt(setup, answer);
      const savedChange = answer.kind === 'chief_tool' && 'workspaceChanged' in answer.result;
      if (!savedChange) throwIfAborted(turn.signal);
      turn.input.acted();
      const warning = changedWorkspace(answer) ? await refreshAfterChange(setup) : undefined;
      trackProjectWork(setup, action, answer);
      if (answer.kind === 'chief_tool' && 'job' in answer.result) {
        await endWithQueuedJob(turn, answer.result.job);
        return undefined;
      }
      result = { ok: true, data: modelData(answer), ...(warning ? { warning } : {}) };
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
    current = await laterStep(turn, `chief-${state.calls}`, setup.messages);
  }
  return current;
}
