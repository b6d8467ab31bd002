// The model steps of a reply turn: its model starts once the prompt is built;
// every step's answer names the model that gave it on the reply and is read as
// a final text. Only the first step may flag the event for a discussion.
import type { RequestTraceContext } from '../../data/journal/requestTraces';
import type { InferenceMessage } from './inferenceMessages';
import { TurnModel } from './modelStep';
import type { RunningTurn, StepRead } from './runningTurn';
import { readStepText, type StepReading } from './stepReading';
import type { PreparedTurn } from './turnPreparation';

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

async function readModelStep(turn: RunningTurn, messages: InferenceMessage[], flagAllowed: boolean, label?: string) {
  const answer = await turn.model!.step(messages, label);
  turn.revise({ responseModel: answer.model });
  return readStepText(answer.text, {
    discussionDelivery: turn.discussionDelivery,
    eventMessage: turn.event.message,
    brivet: turn.brivet,
    flagAllowed,
  });
}

/** Starts the turn's model and asks it the prepared prompt. */
export async function firstModelStep(turn: RunningTurn, prepared: PreparedTurn): Promise<StepReading> {
  startModel(turn);
  const flagAllowed = prepared.invitation.availability.discussionStart || turn.discussionDelivery;
  return await readModelStep(turn, prepared.messages, flagAllowed);
}

/** A later step of the action loop or the final decision: a flag there reads as no answer. */
export async function laterStep(turn: RunningTurn, label: string, stepMessages: InferenceMessage[]): Promise<StepRead> {
  const reading = await readModelStep(turn, [...stepMessages], false, label);
  return reading.kind === 'answer' ? reading : { text: '' };
}
