// The final decision of a reply turn, once the action loop has its last
// answer: the decision's model steps, settings and deletions are the turn's
// own, and a discussion reply learns how much of the discussion's budget is left.
import { brivetSettingsSupport } from '../brivet/settingsSupport';
import type { LocalChatMessage } from '../../data/journal/records';
import type { ActionLoopResult } from './actionLoop';
import {
  decideFinalReply,
  type DecisionEffects,
  type DeletionOutcome,
  type DeletionRequest,
  type FinalDecision,
} from './finalDecision';
import type { InferenceMessage } from './inferenceMessages';
import type { RunningTurn } from './runningTurn';
import { finalTextOf } from './stepReading';
import { laterStep } from './modelStep';
import type { PreparedTurn } from './turnPreparation';
import type { TurnInvitation } from './turnPrompt';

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

/** Decides how the turn ends from the loop's final answer; `messages` are the loop's, calls and results included. */
export async function decideTurnReply(
  turn: RunningTurn,
  prepared: PreparedTurn,
  messages: InferenceMessage[],
  loop: Extract<ActionLoopResult, { ended: false }>,
): Promise<FinalDecision> {
  const { invitation } = prepared;
  return await decideFinalReply(
    {
      context: turn.context,
      brivet: turn.brivet,
      event: turn.event,
      finalText: finalTextOf({ kind: 'answer', ...loop }),
      availability: invitation.availability,
      directlyAddressed: invitation.directlyAddressed,
      addressed: invitation.addressed,
      effectiveExtroversion: invitation.effectiveExtroversion,
      behaviorNodes: prepared.behaviorNodes,
      messages,
      usesDefaultTemplate: prepared.usesDefaultTemplate,
      historyUpToEvent: invitation.historyUpToEvent,
      signal: turn.signal,
      trace: turn.context.trace,
      ...discussionBudget(turn),
    },
    decisionEffects(turn, invitation),
  );
}
