// A reply turn: one Brivet answering one delivered event. It decides what the
// Brivet is invited to do, shows a working reply where the Brivet is expected
// to answer, asks its models, reads the answer, and ends with exactly one
// final receipt and, when something was written, one saved reply. Nothing is
// shown as done before it is saved.
import { managerSettingsInstructions } from '../brivet/settingsChat';
import { brivetSettingsSupport } from '../brivet/settingsSupport';
import { SUPERVISOR_TOOL_INSTRUCTIONS } from '../jobs/supervisorInstructions';
import type { LocalChatMessage } from '../../data/journal/records';
import type { RequestTraceContext } from '../../data/journal/requestTraces';
import { PROJECT_TOOL_INSTRUCTIONS } from '../projects/projectToolInstructions';
import { PROJECT_CONTEXT_UNVERIFIED } from './actionInstructionTexts';
import { runActionLoop, type StepRead } from './actionLoop';
import type { OfferedActions } from './availability';
import type { BehaviorNode } from './dependencies';
import { raceSignal, throwIfAborted } from '../../../kit/stopping';
import { DISCUSSION_NOT_STARTED, FLAGGED_FOR_DISCUSSION } from './discussionTexts';
import { canModerate } from './moderation';
import { decideFinalReply, type DecisionEffects, type DeletionOutcome, type DeletionRequest } from './finalDecision';
import { remoteResultFollowUpMessage, type InferenceMessage } from './inferenceMessages';
import type { SuppliedTexts } from './instructionValues';
import { TurnModel } from './modelStep';
import type { ReplyTurnInput } from './replyTurn';
import { usesDefaultRuntimePrompt } from './runtimePrompt';
import { finalTextOf, readStepText } from './stepReading';
import { endTurnWithDecision } from './turnEnding';
import { failTurn } from './turnFailure';
import { remoteRunFollowing } from './turnRemoteRuns';
import { turnToolTexts } from './turnTools';
import { buildTurnPrompt, turnInvitation, type TurnInvitation, type TurnPromptQuestion } from './turnPrompt';
import { RunningTurn } from './runningTurn';

export type { RunningTurn };

function replyMessage(input: ReplyTurnInput): LocalChatMessage {
  const { event, brivet } = input.delivery;
  const followUp = input.context.remoteFollowUp;
  return {
    id: typeof followUp === 'string' ? `remote-${followUp}-followup` : crypto.randomUUID(),
    turnId: event.chainId,
    conversationId: input.context.conversation.id,
    senderId: brivet.id,
    role: 'assistant',
    body: '',
    contentFormat: 'final',
    createdAt: new Date().toISOString(),
    status: 'working',
    model: brivet.soul,
    replyToMessageId: event.message.id,
    eventDepth: event.type === 'channel.discuss' ? 1 : event.depth + 1,
  };
}

function startTurn(input: ReplyTurnInput, onRemoteRun: (run: unknown) => void): RunningTurn {
  const { event, brivet } = input.delivery;
  const reply = replyMessage(input);
  const trace: RequestTraceContext = {
    conversationId: input.context.conversation.id,
    sourceMessageId: event.message.id,
    responseMessageId: reply.id,
    brivetId: brivet.id,
    stage: 'soul',
  };
  const context = {
    ...input.context,
    event,
    eventCause: { chainId: event.chainId, parentMessageId: event.message.id, depth: event.depth },
    trace,
    onRemoteRun,
  };
  return new RunningTurn({ input, context, reply });
}

/**
 * What this build can act on; anything not offered is never described to the
 * model. Whether an event grants the supervisor tools is the availability's
 * question: they belong to the owner's own requests to the Chief of Staff.
 */
function offeredActions(turn: RunningTurn): OfferedActions {
  const { dependencies, brivet, context } = turn;
  return {
    supervisorTools: dependencies.chiefTool !== undefined,
    projectTools: dependencies.projectTool !== undefined,
    moderation:
      dependencies.saveDeletions !== undefined &&
      canModerate(context.workspace, context.conversation, brivet.id, false),
    settings: dependencies.settings !== undefined,
    zeusMode: dependencies.setZeusMode !== undefined,
    cli: dependencies.executeCli !== undefined,
    directMessages: dependencies.dm !== undefined,
    discussions: true,
  };
}

/** A deletion the Brivet's answer asks for, on behalf of the owner message it answers. */
async function brivetDeletion(
  turn: RunningTurn,
  history: readonly LocalChatMessage[],
  request: DeletionRequest,
): Promise<DeletionOutcome> {
  const result = await turn.session.deleteForBrivet({
    context: turn.context,
    actorId: turn.brivet.id,
    selection: request.selection,
    requestId: request.requestId,
    source: { message: turn.event.message, history, confirm: request.confirm },
    signal: turn.signal,
    ...(request.approvedIds ? { approvedIds: request.approvedIds } : {}),
  });
  const { approval, ids } = result;
  if (!approval) return { kind: 'deleted', count: ids.length };
  return {
    kind: 'approval',
    decision: approval.then((approved) => (approved ? { approved: true, ids } : { approved: false })),
  };
}

function discussionBudget(turn: RunningTurn): { discussion?: { repliesLeft: number } } {
  const budget = turn.discussionDelivery ? turn.session.discussion : undefined;
  return budget ? { discussion: { repliesLeft: budget.repliesLeft() } } : {};
}

/** A flag asks for a discussion instead of a reply: the working reply goes and the discussion opens. */
async function handleDiscussionFlag(turn: RunningTurn, severity: number): Promise<void> {
  if (turn.shown) {
    await turn.saveReply({ status: 'complete', body: '', deleted: true });
    turn.session.remove(turn.reply.id);
  }
  throwIfAborted(turn.signal);
  const started = turn.session.startDiscussion(severity);
  if (started) turn.input.acted();
  turn.session.finish(
    started
      ? { status: 'acted', reason: FLAGGED_FOR_DISCUSSION }
      : { status: 'silent', reason: DISCUSSION_NOT_STARTED },
  );
}

/** Where the Brivet is expected to answer, its reply shows as working from the start. */
async function showWorkingReply(turn: RunningTurn, invitation: TurnInvitation): Promise<void> {
  const { availability } = invitation;
  if (invitation.addressed || turn.discussionDelivery || availability.supervisorTools || availability.projectTools) {
    await turn.showReply();
    if (turn.discussionDelivery) turn.session.finish({ responseMessageId: turn.reply.id });
  }
  throwIfAborted(turn.signal);
}

async function suppliedTexts(turn: RunningTurn, invitation: TurnInvitation): Promise<SuppliedTexts> {
  const { dependencies, event, context, brivet, signal } = turn;
  const { availability } = invitation;
  const wantsProject =
    !turn.discussionDelivery &&
    (invitation.directlyAddressed ||
      invitation.continuation > 0 ||
      availability.supervisorTools ||
      availability.projectTools) &&
    event.depth === 0 &&
    event.message.role === 'user' &&
    event.message.senderId === context.scope.userId;
  const creator =
    availability.agentSetup && dependencies.creatorInstructions
      ? { creator: await raceSignal(dependencies.creatorInstructions(), signal) }
      : {};
  if (!wantsProject || !dependencies.projectPrompt) return creator;
  try {
    return { ...creator, projectContext: await raceSignal(dependencies.projectPrompt(context, brivet, event), signal) };
  } catch {
    throwIfAborted(signal);
    return { ...creator, projectContext: PROJECT_CONTEXT_UNVERIFIED };
  }
}

/** One model request, its answer read as a final text. */
async function modelStep(turn: RunningTurn, messages: InferenceMessage[], label?: string) {
  const answer = await turn.model!.step(messages, label);
  turn.revise({ responseModel: answer.model });
  return answer.text;
}

/** The turn's prompt: the question, the texts this turn is offered, and the behavior tree. */
interface TurnPrompt {
  messages: InferenceMessage[];
  behaviorNodes: BehaviorNode[];
}

async function buildPrompt(
  turn: RunningTurn,
  question: TurnPromptQuestion,
  invitation: TurnInvitation,
): Promise<TurnPrompt> {
  const { dependencies, brivet, context } = turn;
  const { availability } = invitation;
  const taskPrompt = context.taskPrompt;
  const isDirectMessage = context.conversation.kind === 'dm';
  const texts: SuppliedTexts = {
    ...(await suppliedTexts(turn, invitation)),
    ...(taskPrompt ? { task: taskPrompt.instructions } : {}),
    ...(availability.settings ? { settings: managerSettingsInstructions(brivet, isDirectMessage) } : {}),
    ...(availability.supervisorTools ? { supervisor: SUPERVISOR_TOOL_INSTRUCTIONS } : {}),
    ...(availability.projectTools ? { project: PROJECT_TOOL_INSTRUCTIONS } : {}),
    ...(await turnToolTexts(turn)),
  };
  const tree = brivet.workflow;
  const behavior = dependencies.behaviorTree
    ? { text: dependencies.behaviorTree.text(tree), nodes: dependencies.behaviorTree.nodes(tree) }
    : undefined;
  const { messages } = buildTurnPrompt({ ...question, texts, ...(behavior ? { behavior } : {}) }, invitation);
  // A finished remote run's follow-up turn asks for a plain account of the saved result.
  if (typeof context.remoteFollowUp === 'string') messages.push(remoteResultFollowUpMessage());
  if (taskPrompt?.continuation) messages.push(taskPrompt.continuation);
  return { messages, behaviorNodes: behavior?.nodes ?? [] };
}

function startModel(turn: RunningTurn): void {
  const { dependencies, brivet, event, context, signal } = turn;
  turn.useModel(
    new TurnModel({
      dependencies,
      context,
      brivet,
      eventMessage: event.message,
      replyId: turn.reply.id,
      trace: context.trace as RequestTraceContext,
      signal,
      countsEvent: context.taskContinuation === undefined,
    }),
  );
}

/** Reads one model step of the turn; only the first may flag the event for discussion. */
async function readModelStep(turn: RunningTurn, messages: InferenceMessage[], flagAllowed: boolean, label?: string) {
  return readStepText(await modelStep(turn, messages, label), {
    discussionDelivery: turn.discussionDelivery,
    eventMessage: turn.event.message,
    brivet: turn.brivet,
    flagAllowed,
  });
}

/** A later step of the action loop or the final decision: a flag there reads as no answer. */
async function laterStep(turn: RunningTurn, label: string, stepMessages: InferenceMessage[]): Promise<StepRead> {
  const reading = await readModelStep(turn, [...stepMessages], false, label);
  return reading.kind === 'answer' ? reading : { text: '' };
}

function decisionEffects(turn: RunningTurn, invitation: TurnInvitation): DecisionEffects {
  const { dependencies, brivet, event, context, signal } = turn;
  return {
    modelStep: async (label, stepMessages) => {
      const reading = await laterStep(turn, label, stepMessages);
      return reading.text === '' ? '' : finalTextOf({ kind: 'answer', ...reading });
    },
    ...(dependencies.executeCli ? { executeCli: dependencies.executeCli } : {}),
    ...(invitation.availability.settings && dependencies.settings
      ? {
          settings: brivetSettingsSupport({
            brivet,
            actorId: event.message.senderId,
            signal,
            trace: context.trace,
            save: dependencies.settings,
          }),
        }
      : {}),
    deleteMessages: (request) => brivetDeletion(turn, invitation.historyUpToEvent, request),
  };
}

/**
 * One Brivet answers one event: the reply shows as working where it is
 * expected, the prompt is built, the first answer may flag the event for a
 * discussion, the action loop runs the Brivet's tools, and the final decision
 * posts the reply or stays silent. Any failure ends the turn in `failTurn`.
 */
export async function runReplyTurn(input: ReplyTurnInput): Promise<void> {
  const remoteRuns = remoteRunFollowing(() => turn);
  const turn = startTurn(input, remoteRuns.onRemoteRun);
  turn.remoteToolFinished = remoteRuns.toolFinished;
  turn.remoteUncertainty = remoteRuns;
  const question: TurnPromptQuestion = {
    context: turn.context,
    brivet: turn.brivet,
    event: turn.event,
    visibleHistory: input.session.visibleHistory(),
    receiptAddressed: input.delivery.receipt.addressed,
    offered: offeredActions(turn),
    discussionOpen: input.session.state().discussion !== undefined,
    texts: {},
  };
  const invitation = turnInvitation(question);
  const { availability, directlyAddressed, historyUpToEvent } = invitation;
  try {
    const usesDefaultTemplate = usesDefaultRuntimePrompt(turn.brivet);
    await showWorkingReply(turn, invitation);
    const prompt = await buildPrompt(turn, question, invitation);
    startModel(turn);

    const first = await readModelStep(turn, prompt.messages, availability.discussionStart || turn.discussionDelivery);
    if (first.kind === 'flag') {
      await handleDiscussionFlag(turn, first.severity);
      return;
    }

    const loopMessages = [...prompt.messages];
    const loop = await runActionLoop(
      {
        turn,
        availability,
        directlyAddressed,
        behaviorNodes: prompt.behaviorNodes,
        messages: loopMessages,
        historyUpToEvent,
        usesDefaultTemplate,
        step: (label, stepMessages) => laterStep(turn, label, stepMessages),
      },
      first,
    );
    if (loop.ended) return;

    const decision = await decideFinalReply(
      {
        context: turn.context,
        brivet: turn.brivet,
        event: turn.event,
        finalText: finalTextOf({ kind: 'answer', ...loop }),
        availability,
        directlyAddressed,
        addressed: invitation.addressed,
        effectiveExtroversion: invitation.effectiveExtroversion,
        behaviorNodes: prompt.behaviorNodes,
        messages: loopMessages,
        usesDefaultTemplate,
        historyUpToEvent,
        signal: turn.signal,
        trace: turn.context.trace,
        ...discussionBudget(turn),
      },
      decisionEffects(turn, invitation),
    );
    await endTurnWithDecision(turn, decision);
  } catch (error) {
    await failTurn(turn, error);
  } finally {
    remoteRuns.release();
  }
}
