// A reply turn: one Brivet answering one delivered event. It decides what the
// Brivet is invited to do, shows a working reply where the Brivet is expected
// to answer, asks its models, reads the answer, and ends with exactly one
// final receipt and, when something was written, one saved reply. Nothing is
// shown as done before it is saved.
//
// This is the turn's only driver: it calls each step in order and hands one
// step's result to the next; the steps return to it and never call back.
import { runActionLoop } from './actionLoop';
import type { ReplyTurnInput } from './replyTurn';
import { recoverFailedTurn } from './runtimeRecovery';
import { decideTurnReply } from './turnDecision';
import { endTurnWithDecision, endWithDiscussionFlag } from './turnEnding';
import { failTurn } from './turnFailure';
import { firstModelStep } from './modelStep';
import { prepareTurn } from './turnPreparation';
import { startTurn } from './turnStart';
import type { RunningTurn } from './runningTurn';

export type { RunningTurn };

/**
 * One Brivet answers one event: the reply shows as working where it is
 * expected, the prompt is built, the first answer may flag the event for a
 * discussion, the action loop runs the Brivet's tools, and the final decision
 * posts the reply or stays silent. Any failure ends the turn in `failTurn`,
 * then runtime recovery runs when the failure asks for it.
 */
export async function runReplyTurn(input: ReplyTurnInput): Promise<void> {
  const started = startTurn(input);
  const { turn, remoteRuns } = started;
  try {
    const prepared = await prepareTurn(started);

    const first = await firstModelStep(turn, prepared);
    if (first.kind === 'flag') {
      await endWithDiscussionFlag(turn, first.severity);
      return;
    }

    // The loop appends each call and its result; the first request keeps the prompt as it was sent.
    const messages = [...prepared.messages];
    const { invitation } = prepared;
    const loop = await runActionLoop(
      {
        turn,
        availability: invitation.availability,
        directlyAddressed: invitation.directlyAddressed,
        behaviorNodes: prepared.behaviorNodes,
        messages,
        historyUpToEvent: invitation.historyUpToEvent,
        usesDefaultTemplate: prepared.usesDefaultTemplate,
      },
      first,
    );
    if (loop.ended) return;

    const decision = await decideTurnReply(turn, prepared, messages, loop);
    await endTurnWithDecision(turn, decision);
  } catch (error) {
    const failure = await failTurn(turn, error);
    if (failure.recover) await recoverFailedTurn(turn, error);
    if (failure.modelSetupRequest) turn.session.patchState({ modelSetupRequest: failure.modelSetupRequest });
  } finally {
    remoteRuns.release();
  }
}
