// Preparing a reply turn, its first effects: the working reply where the
// Brivet is expected to answer, then the texts this turn is offered and the
// prompt built from them, before any model is asked.
import { managerSettingsInstructions } from '../brivet/settingsChat';
import { SUPERVISOR_TOOL_INSTRUCTIONS } from '../jobs/supervisorInstructions';
import { PROJECT_TOOL_INSTRUCTIONS } from '../projects/projectToolInstructions';
import { raceSignal, throwIfAborted } from '../../../kit/stopping';
import { PROJECT_CONTEXT_UNVERIFIED } from './actionInstructionTexts';
import type { BehaviorNode } from './dependencies';
import { remoteResultFollowUpMessage, type InferenceMessage } from './inferenceMessages';
import type { SuppliedTexts } from './instructionValues';
import { usesDefaultRuntimePrompt } from './runtimePrompt';
import type { RunningTurn } from './runningTurn';
import { buildTurnPrompt, type TurnInvitation, type TurnPromptQuestion } from './turnPrompt';
import type { StartedTurn } from './turnStart';
import { turnToolTexts } from './turnTools';

/** The prepared turn: what it is invited to do, and the prompt of its first model step. */
export interface PreparedTurn {
  invitation: TurnInvitation;
  messages: InferenceMessage[];
  behaviorNodes: BehaviorNode[];
  usesDefaultTemplate: boolean;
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

/** The turn's prompt: the question, the texts this turn is offered, and the behavior tree. */
async function buildPrompt(
  turn: RunningTurn,
  question: TurnPromptQuestion,
  invitation: TurnInvitation,
): Promise<Pick<PreparedTurn, 'messages' | 'behaviorNodes'>> {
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

/** Shows the working reply where it is expected, then builds the prompt. */
export async function prepareTurn({ turn, question, invitation }: StartedTurn): Promise<PreparedTurn> {
  const usesDefaultTemplate = usesDefaultRuntimePrompt(turn.brivet);
  await showWorkingReply(turn, invitation);
  const prompt = await buildPrompt(turn, question, invitation);
  return { invitation, ...prompt, usesDefaultTemplate };
}
