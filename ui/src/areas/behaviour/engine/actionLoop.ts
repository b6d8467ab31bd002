// The action loop of a turn: context tools, coding tools and one capability
// call, each result handed back to the model, until the model gives its final
// answer or the turn ends on the way. Every coding-tool exchange is written
// into the reply as it happens.
import { configuredCodingTools } from '../coding/codingTools';
import type { LocalChatMessage } from '../../data/journal/records';
import type { RemoteRunUncertainError } from '../remote/remoteRuns';
import type { ReplyAction } from './actions';
import type { TurnAvailability } from './availability';
import type { CodingToolRequest } from '../coding/codingToolRequests';
import { runContextTools, type ContextToolSetup, type ContextToolState } from './contextTools';
import type { BehaviorNode } from './dependencies';
import { errorSentence } from '../../../kit/errorSentence';
import { isAbortError, throwIfAborted } from '../../../kit/stopping';
import type { InferenceMessage } from './inferenceMessages';
import { DEFAULT_MODEL_LABEL, formatExchange, type ToolExchange } from '../../data/messages/toolTranscript';
import * as texts from './toolLoopTexts';
import { turnReplyBody } from './turnActionState';
import { laterStep } from './modelStep';
import { changeTurnTask } from './turnTask';
import type { ReplyPatch, RunningTurn, StepRead } from './runningTurn';
import { exceedsCharacters, isBlank } from '../../../kit/text';

export interface ActionLoopSetup {
  turn: RunningTurn;
  availability: TurnAvailability;
  directlyAddressed: boolean;
  behaviorNodes: readonly BehaviorNode[];
  /** The messages of the first step; the loop appends each call and its result. */
  messages: InferenceMessage[];
  historyUpToEvent: readonly LocalChatMessage[];
  usesDefaultTemplate: boolean;
}

export type { StepRead };

export type ActionLoopResult = { ended: true } | ({ ended: false } & StepRead);

function isTextReply(action: ReplyAction | undefined): boolean {
  return action?.action === 'respond' || action?.action === 'silent';
}

const CODING_NODE_TOOLS = (tool: string) =>
  new Set(['message_tool', 'use_tool', `use_${tool}`, 'ask_brain', 'use_brain', 'use_capability']);
const CAPABILITY_NODE_TOOLS = (capability: string) =>
  new Set(['use_capability', `use_${capability}`, ...(capability === 'brain' ? ['ask_brain'] : [])]);

function checkMatchedNodes(
  setup: ActionLoopSetup,
  matchedNodeIds: readonly string[],
  allowedTools: Set<string>,
  unknownSentence: string,
  unsolicitedSentence: string,
): void {
  const byId = new Map(setup.behaviorNodes.map((node) => [node.id, node]));
  if (!matchedNodeIds.every((id) => byId.has(id))) throw new Error(unknownSentence);
  if (setup.directlyAddressed) return;
  const authorized = matchedNodeIds.some((id) => {
    const node = byId.get(id)!;
    return node.kind === 'tool' && node.tool !== undefined && allowedTools.has(node.tool);
  });
  if (!authorized) throw new Error(unsolicitedSentence);
}

function setCapability(turn: RunningTurn, capability: string, model: string): void {
  const { capabilities } = turn.session.state();
  turn.session.patchState({ capabilities: { ...capabilities, [turn.brivet.id]: { capability, model } } });
}

function clearCapability(turn: RunningTurn): void {
  const { capabilities } = turn.session.state();
  if (!(turn.brivet.id in capabilities)) return;
  const { [turn.brivet.id]: _cleared, ...rest } = capabilities;
  turn.session.patchState({ capabilities: rest });
}

async function saveTranscript(turn: RunningTurn, exchanges: ToolExchange[], patch: ReplyPatch = {}): Promise<void> {
  turn.actions.exchanges = exchanges.map((exchange) => formatExchange(turn.brivet.displayName, exchange));
  await turn.showReply({ ...patch, body: turnReplyBody(turn.actions) });
}

/** The turn's fourth coding call is its last: inside a task the task loop decides how to go on. */
async function endAtCodingLimit(turn: RunningTurn): Promise<void> {
  if (turn.context.task === undefined) throw new Error(texts.CODING_LIMIT_REACHED);
  await turn.showReply({ status: 'complete', body: turnReplyBody(turn.actions, texts.CODING_LIMIT_IN_TASK) });
  turn.session.finish({ status: 'acted', responseMessageId: turn.reply.id });
}

/**
 * A remote run whose outcome is not confirmed ends the turn at once: nothing
 * may count it as done, so the reply is saved failed with the sentence, the
 * running task is blocked with it and the receipt says so.
 */
async function endUnconfirmed(
  turn: RunningTurn,
  exchanges: ToolExchange[],
  exchange: ToolExchange,
  error: RemoteRunUncertainError,
): Promise<void> {
  const sentence = error.message;
  Object.assign(exchange, { status: 'failed', output: sentence });
  await saveTranscript(turn, exchanges, { status: 'failed', error: sentence });
  await turn.remoteRuns!.blockTask(error);
  turn.session.finish({ status: 'blocked', reason: sentence, responseMessageId: turn.reply.id });
}

/** Runs one coding call; undefined when its remote run left the turn unable to go on. */
async function runCodingCall(
  setup: ActionLoopSetup,
  request: CodingToolRequest,
  exchanges: ToolExchange[],
  callsMade: number,
): Promise<string | undefined> {
  const { turn } = setup;
  const { dependencies, brivet, signal } = turn;
  if (turn.discussionDelivery || !dependencies.tool) throw new Error(texts.CODING_TOOLS_UNAVAILABLE);
  checkMatchedNodes(
    setup,
    request.matchedNodeIds,
    CODING_NODE_TOOLS(request.tool),
    texts.UNKNOWN_CODING_NODE,
    texts.UNSOLICITED_CODING_CALL,
  );
  const model = request.model ?? DEFAULT_MODEL_LABEL;
  const exchange: ToolExchange = { tool: request.tool, model, prompt: request.prompt, status: 'running', output: '' };
  exchanges.push(exchange);
  await saveTranscript(turn, exchanges);
  throwIfAborted(signal);
  setCapability(turn, 'tool', `@${request.tool} [${model}]`);
  try {
    await changeTurnTask(turn, () => ({ phase: 'tool' }));
  } catch (error) {
    turn.saveFailed(error);
    throw error;
  }
  turn.input.acted();

  let outcome: { ok: true; result: string } | { ok: false; error: string };
  try {
    const result = await dependencies.tool(turn.context, brivet, request, signal);
    if (
      typeof result !== 'string' ||
      isBlank(result) ||
      exceedsCharacters(result, texts.MAX_CODING_RESULT_CHARACTERS)
    ) {
      throw new Error(texts.EMPTY_CODING_RESULT);
    }
    Object.assign(exchange, { status: 'complete', output: result });
    outcome = { ok: true, result };
  } catch (error) {
    if (turn.session.shuttingDown && isAbortError(error)) throw error;
    const stopped = signal.aborted;
    const unconfirmed = turn.remoteRuns?.of(error, stopped);
    if (unconfirmed) {
      clearCapability(turn);
      await endUnconfirmed(turn, exchanges, exchange, unconfirmed);
      return undefined;
    }
    const sentence = errorSentence(error);
    Object.assign(exchange, { status: stopped ? 'stopped' : 'failed', output: sentence });
    clearCapability(turn);
    await saveTranscript(turn, exchanges);
    if (stopped) throw error;
    outcome = { ok: false, error: sentence };
  }
  clearCapability(turn);
  turn.actions.label = `@${request.tool} [${model}]`;
  turn.actions.toolRan = true;
  await saveTranscript(turn, exchanges);
  await turn.remoteRuns?.toolFinished(signal.aborted);

  setup.messages.push(
    { role: 'assistant', content: JSON.stringify({ action: 'message_tool', ...request }) },
    {
      role: 'user',
      content: texts.codingToolFeedback({
        tool: request.tool,
        model,
        outcome,
        eventId: turn.event.message.id,
        callsMade: callsMade + 1,
      }),
    },
  );
  return outcome.ok ? outcome.result : outcome.error;
}

type CapabilityAction = Extract<ReplyAction, { action: 'ask_brain' | 'use_capability' }>;

function isCapabilityAction(action: ReplyAction | undefined): action is CapabilityAction {
  return action?.action === 'ask_brain' || action?.action === 'use_capability';
}

/** Resolves with the capability's answer and the model that gave it. */
async function runCapability(
  setup: ActionLoopSetup,
  action: CapabilityAction,
): Promise<{ result: string; model: string }> {
  const { turn } = setup;
  const { dependencies, brivet, signal } = turn;
  const capability = action.action === 'ask_brain' ? 'brain' : action.capability;
  const brain = brivet.brain !== 'none' && !isBlank(brivet.brain) ? dependencies.brain : undefined;
  const other = capability === 'brain' ? undefined : dependencies.capabilities?.[capability];
  const run =
    capability === 'brain'
      ? brain && ((signalOf: AbortSignal) => brain(turn.context, brivet, action.prompt, signalOf))
      : other &&
        ((signalOf: AbortSignal) =>
          other(
            turn.context,
            brivet,
            { capability, prompt: action.prompt, matchedNodeIds: action.matchedNodeIds },
            signalOf,
          ));
  if (!run) throw new Error(texts.capabilityUnavailable(capability));
  checkMatchedNodes(
    setup,
    action.matchedNodeIds,
    CAPABILITY_NODE_TOOLS(capability),
    texts.UNKNOWN_CAPABILITY_NODE,
    texts.UNSOLICITED_CAPABILITY_CALL,
  );
  const model = capability === 'brain' ? brivet.brain : capability;
  setCapability(turn, capability, model);
  try {
    const result = await run(signal);
    throwIfAborted(signal);
    turn.actions.label = capability === 'brain' ? `${model} brain` : `${capability} (${model})`;
    turn.input.acted();
    return { result, model };
  } finally {
    clearCapability(turn);
  }
}

/** With coding tools, asking the brain means messaging the Brivet's first tool, at its saved model. */
function brainThroughTool(setup: ActionLoopSetup, current: StepRead): StepRead {
  const { action } = current;
  const asksBrain =
    action?.action === 'ask_brain' || (action?.action === 'use_capability' && action.capability === 'brain');
  if (!setup.turn.dependencies.tool || !asksBrain) return current;
  const [first] = configuredCodingTools(setup.turn.brivet);
  if (!first) throw new Error(texts.NO_CODING_TOOLS);
  const call = {
    action: 'message_tool' as const,
    tool: first.tool,
    prompt: action.prompt,
    matchedNodeIds: action.matchedNodeIds,
  };
  const text = JSON.stringify(call);
  return { text, document: JSON.parse(text) as Record<string, unknown>, action: call };
}

export async function runActionLoop(setup: ActionLoopSetup, first: StepRead): Promise<ActionLoopResult> {
  const { turn } = setup;
  if (turn.context.remoteFollowUp !== undefined && first.action && first.action.action !== 'respond') {
    throw new Error(texts.REMOTE_FOLLOW_UP_MUST_RESPOND);
  }
  if (turn.discussionDelivery && (first.document || first.action) && !isTextReply(first.action)) {
    throw new Error(texts.DISCUSSION_TEXT_ONLY);
  }
  const state: ContextToolState = { calls: 0, sources: new Map(), briefs: 0, context: turn.context };
  const contextSetup: ContextToolSetup = { ...setup, state };
  const afterTools = await runContextTools(contextSetup, first);
  if (!afterTools) return { ended: true };
  let current = brainThroughTool(setup, afterTools);

  const exchanges: ToolExchange[] = [];
  for (let calls = 0; current.action?.action === 'message_tool'; calls += 1) {
    if (calls === texts.CODING_TOOL_LIMIT) {
      await endAtCodingLimit(turn);
      return { ended: true };
    }
    const { action: _action, ...request } = current.action;
    if ((await runCodingCall(setup, request, exchanges, calls)) === undefined) return { ended: true };
    const next = await runContextTools(contextSetup, await laterStep(turn, `tool-${calls + 1}`, setup.messages));
    if (!next) return { ended: true };
    current = brainThroughTool(setup, next);
  }

  if (isCapabilityAction(current.action)) {
    const action = current.action;
    const capability = action.action === 'ask_brain' ? 'brain' : action.capability;
    const { result, model } = await runCapability(setup, action);
    if (capability === 'brain' && turn.brivet.canPassThroughBrainResults) {
      const text = JSON.stringify({ action: 'respond', body: result, matchedNodeIds: action.matchedNodeIds });
      current = {
        text,
        document: JSON.parse(text) as Record<string, unknown>,
        action: { action: 'respond', body: result, matchedNodeIds: action.matchedNodeIds },
      };
    } else {
      setup.messages.push(
        { role: 'assistant', content: current.text },
        {
          role: 'user',
          content: texts.capabilityFeedback({
            capability,
            model,
            result,
            eventId: turn.event.message.id,
            defaultTemplate: setup.usesDefaultTemplate,
          }),
        },
      );
      current = await laterStep(turn, 'brain-final', setup.messages);
    }
    const afterCapability = await runContextTools(contextSetup, current);
    if (!afterCapability) return { ended: true };
    current = afterCapability;
    if (isCapabilityAction(current.action) || current.action?.action === 'message_tool') {
      throw new Error(texts.ONE_CAPABILITY_CALL);
    }
  }
  return { ended: false, ...current };
}
