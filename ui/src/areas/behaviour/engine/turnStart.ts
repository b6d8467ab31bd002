// The start of a reply turn, before any of its effects: its reply message,
// unsaved until a step shows it; the turn context every tool and dependency
// of the turn receives, with the remote runs its coding tools start; and what
// the Brivet is invited to do.
import type { LocalChatMessage } from '../../data/journal/records';
import type { RequestTraceContext } from '../../data/journal/requestTraces';
import type { OfferedActions } from './availability';
import { canModerate } from './moderation';
import type { ReplyTurnInput } from './replyTurn';
import { RunningTurn } from './runningTurn';
import { remoteRunFollowing, type TurnRemoteRuns } from './turnRemoteRuns';
import { turnInvitation, type TurnInvitation, type TurnPromptQuestion } from './turnPrompt';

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

export interface StartedTurn {
  turn: RunningTurn;
  /** Released when the turn ends, whatever its end: the session's poll takes the runs over. */
  remoteRuns: TurnRemoteRuns;
  /** The question the turn's prompt answers, without the texts the preparation fetches. */
  question: TurnPromptQuestion;
  invitation: TurnInvitation;
}

export function startTurn(input: ReplyTurnInput): StartedTurn {
  const { event, brivet } = input.delivery;
  const reply = replyMessage(input);
  const trace: RequestTraceContext = {
    conversationId: input.context.conversation.id,
    sourceMessageId: event.message.id,
    responseMessageId: reply.id,
    brivetId: brivet.id,
    stage: 'soul',
  };
  const remoteRuns = remoteRunFollowing();
  const context = {
    ...input.context,
    event,
    eventCause: { chainId: event.chainId, parentMessageId: event.message.id, depth: event.depth },
    trace,
    onRemoteRun: remoteRuns.onRemoteRun,
  };
  const turn = new RunningTurn({ input, context, reply, remoteRuns });
  remoteRuns.follow(turn);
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
  return { turn, remoteRuns, question, invitation: turnInvitation(question) };
}
