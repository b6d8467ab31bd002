// The model steps of a reply turn. One request: the Brivet's models tried in
// order, each attempt recorded as runtime events under a request id derived
// from the reply message, admitted against the Brivet's usage and traced under
// the reply; the conversation event counts once per turn, on its first
// attempt. The turn's model starts once its prompt is built; each step's answer
// names the model that gave it on the reply and is read as a final text, and
// only the first step may flag the event for a discussion.
import type { LocalChatMessage } from '../../data/journal/records';
import type { RequestTraceContext } from '../../data/journal/requestTraces';
import { withChiefFallbackModel } from '../jobs/fallbackModel';
import { classifyRuntimeError, runtimeErrorSummary, runWithModelFallbacks } from '../models';
import type { BrivetConfiguration } from '../../data/workspace/types';
import type { SessionDependencies } from './dependencies';
import { raceSignal, throwIfAborted } from '../../../kit/stopping';
import type { InferenceMessage } from './inferenceMessages';
import { requiresModelSetup } from './modelSetup';
import { REPLIES_UNAVAILABLE } from './replyTurn';
import { recordRuntime, type RuntimeExtra } from './runtimeRecords';
import type { RunningTurn, StepRead } from './runningTurn';
import { readStepText, type StepReading } from './stepReading';
import type { PreparedTurn } from './turnPreparation';
import type { RuntimeEventType } from '../../data/journal/runtimeEvents';
import type { ConversationContext } from '../../data/conversations/types';

export interface ModelStepSetup {
  dependencies: SessionDependencies;
  /** The turn context, with its event. */
  context: ConversationContext;
  brivet: BrivetConfiguration;
  /** The message the turn answers; runtime events are about it. */
  eventMessage: Pick<LocalChatMessage, 'id' | 'turnId'>;
  /** The reply being produced; request ids derive from its id. */
  replyId: string;
  trace: RequestTraceContext;
  signal: AbortSignal;
  /** The event counts against the Brivet's event limits (not in a task continuation). */
  countsEvent: boolean;
}

export interface StepAnswer {
  text: string;
  /** The model that answered. */
  model: string;
}

/** The model requests of one turn, sharing what is counted once per turn. */
export class TurnModel {
  private eventCounted: boolean;
  /** The first attempt of the latest step failed for want of model setup. */
  firstAttemptNeedsSetup = false;

  constructor(private readonly setup: ModelStepSetup) {
    this.eventCounted = !setup.countsEvent;
  }

  private record(type: RuntimeEventType, extra: RuntimeExtra): Promise<unknown> {
    const { dependencies, context, brivet, eventMessage } = this.setup;
    return recordRuntime(dependencies, context, brivet, eventMessage, type, extra);
  }

  /** Runs one request on the messages; `label` names every step after the first. */
  async step(messages: InferenceMessage[], label?: string): Promise<StepAnswer> {
    const { dependencies, context, brivet, replyId, trace, signal } = this.setup;
    const { stream } = dependencies;
    if (!stream) throw new Error(REPLIES_UNAVAILABLE);
    const stage = label === undefined ? 'soul' : 'soul-final';
    const countEvent = !this.eventCounted;
    this.eventCounted = true;
    const requestIdOf = (attempt: number) =>
      `${replyId}${label === undefined ? '' : `-${label}`}${attempt > 0 ? `-fallback-${attempt}` : ''}`;
    const startedAt = new Map<number, number>();
    const elapsed = (attempt: number) => Date.now() - (startedAt.get(attempt) ?? Date.now());

    const attempt = async (model: string, attemptSignal: AbortSignal, index: number): Promise<string> => {
      const requestId = requestIdOf(index);
      startedAt.set(index, Date.now());
      await this.record('runtime.request.started', { model, attempt: index, requestId, stage });
      const route = dependencies.route ? await raceSignal(dependencies.route(model), attemptSignal) : model;
      throwIfAborted(attemptSignal);
      if (index > 0) await this.record('runtime.fallback', { model, attempt: index, stage });
      let kept = '';
      await stream({
        model,
        route,
        requestId,
        messages,
        signal: attemptSignal,
        usage: {
          scope: context.scope,
          brivet,
          ...(countEvent && index === 0 && context.event ? { eventType: context.event.type } : {}),
          channelId: context.conversation.id,
          conversationKind: context.conversation.kind,
          event: context.event,
          trace: { ...trace, stage: label ?? 'soul' },
        },
        onUsage: (tokens: number) =>
          void dependencies.profileTokens?.(context.scope, brivet.id, tokens).catch(() => {}),
        onText: (text: string) => {
          if (!attemptSignal.aborted) kept = text;
        },
      });
      throwIfAborted(attemptSignal);
      await this.record('runtime.request.completed', { model, attempt: index, requestId, elapsedMs: elapsed(index) });
      return kept;
    };

    const answered = await runWithModelFallbacks(withChiefFallbackModel(context, brivet), signal, attempt, {
      ...(dependencies.configuredModels ? { configuredModels: dependencies.configuredModels } : {}),
      failed: async (model, error, index) => {
        if (index === 0) this.firstAttemptNeedsSetup = requiresModelSetup(error);
        await this.record('runtime.error', {
          model,
          attempt: index,
          requestId: requestIdOf(index),
          elapsedMs: elapsed(index),
          stage,
          category: classifyRuntimeError(error),
          summary: runtimeErrorSummary(error),
        });
      },
    });
    if (answered.model !== brivet.soul) await this.record('runtime.recovered', { model: answered.model, stage });
    throwIfAborted(signal);
    return { text: answered.value, model: answered.model };
  }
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
