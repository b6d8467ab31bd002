// When a Brivet's turn fails, the failure is recorded for its managers and,
// in a direct conversation, someone explains it: by the Brivet's error
// strategy its managing Brivets or the Brivet itself first, each in turn
// until one answers. Recovery only ever posts a plain reply; it never
// retries, changes settings or runs actions.
import type { LocalChatMessage } from '../../data/journal/records';
import type { RequestTraceContext } from '../../data/journal/requestTraces';
import type { RuntimeEventRecord, RuntimeEventType } from '../../data/journal/runtimeEvents';
import { classifyRuntimeError, runtimeErrorSummary, runWithModelFallbacks } from '../models';
import { isHierarchicalManager, managementChain } from '../../data/workspace/rules';
import type { BrivetConfiguration } from '../../data/workspace/types';
import { normalizeModelReply } from '../../data/conversations/actionJson';
import { parseReplyAction } from './actions';
import type { SessionDependencies } from './dependencies';
import { errorSentence } from '../../../kit/errorSentence';
import { raceSignal, throwIfAborted } from '../../../kit/stopping';
import type { InferenceMessage } from './inferenceMessages';
import { recoveryMessages } from './recoveryPrompt';
import { REPLIES_UNAVAILABLE } from './replyTurn';
import { recordRuntime, type RuntimeExtra } from './runtimeRecords';
import type { RunningTurn } from './runningTurn';
import { answerForSelf, recoveryHeader, selfRecoveryRoute, type SelfRecoveryRoute } from './selfRecovery';
import type { ConversationContext } from '../../data/conversations/types';

export const RECOVERY_MUST_REPLY = 'Error recovery must return a plain reply or silence.';
const MAX_CANDIDATES = 8;

export type ErrorStrategy = 'manager-first' | 'self-first' | 'notify-only';

export function errorStrategyOf(brivet: BrivetConfiguration): ErrorStrategy {
  const { errorStrategy } = brivet;
  return errorStrategy === 'self-first' || errorStrategy === 'notify-only' ? errorStrategy : 'manager-first';
}

/** What recovery needs of the conversation it posts in. */
export interface RecoveryHost {
  dependencies: SessionDependencies;
  save(message: LocalChatMessage): Promise<void>;
  show(message: LocalChatMessage): void;
}

interface Recovery {
  host: RecoveryHost;
  failed: BrivetConfiguration;
  message: LocalChatMessage;
  error: unknown;
  errorEvent: RuntimeEventRecord;
  signal: AbortSignal;
}

async function refreshed(host: RecoveryHost, context: ConversationContext): Promise<ConversationContext> {
  return { ...context, ...(await host.dependencies.refresh(context.scope)) };
}

function record(
  recovery: Recovery,
  context: ConversationContext,
  type: RuntimeEventType,
  extra: RuntimeExtra,
): Promise<RuntimeEventRecord> {
  return recordRuntime(recovery.host.dependencies, context, recovery.failed, recovery.message, type, extra);
}

/** Whether the candidate may still speak for the failed Brivet. */
function stillEligible(context: ConversationContext, candidateId: string, failedId: string): boolean {
  if (!context.brivets.some((brivet) => brivet.id === candidateId)) return false;
  return candidateId === failedId || isHierarchicalManager(context.orgChart, candidateId, failedId);
}

async function managerAnswer(
  recovery: Recovery,
  context: ConversationContext,
  candidate: BrivetConfiguration,
  messages: InferenceMessage[],
  trace: RequestTraceContext,
): Promise<{ text: string; label: string }> {
  const { dependencies } = recovery.host;
  const { stream } = dependencies;
  if (!stream) throw new Error(REPLIES_UNAVAILABLE);
  const answered = await runWithModelFallbacks(
    candidate,
    recovery.signal,
    async (model, attemptSignal, index) => {
      const route = dependencies.route ? await raceSignal(dependencies.route(model), attemptSignal) : model;
      throwIfAborted(attemptSignal);
      let kept = '';
      await stream({
        model,
        route,
        requestId: `${recovery.errorEvent.id}-${candidate.id}-${index}`,
        messages,
        signal: attemptSignal,
        usage: {
          scope: context.scope,
          brivet: candidate,
          ...(index === 0 ? { eventType: 'runtime.error' } : {}),
          event: recovery.errorEvent,
          channelId: context.conversation.id,
          conversationKind: context.conversation.kind,
          trace,
        },
        onUsage: (tokens) => void dependencies.profileTokens?.(context.scope, candidate.id, tokens).catch(() => {}),
        onText: (text) => {
          if (!attemptSignal.aborted) kept = text;
        },
      });
      throwIfAborted(attemptSignal);
      return kept;
    },
    dependencies.configuredModels ? { configuredModels: dependencies.configuredModels } : {},
  );
  return { text: answered.value, label: answered.model };
}

/** One candidate's turn: true once its explanation is posted, false when it passes. */
async function tryCandidate(
  recovery: Recovery,
  context: ConversationContext,
  candidate: BrivetConfiguration,
  selfRoute: SelfRecoveryRoute | undefined,
): Promise<boolean> {
  const { host, failed, message, errorEvent, signal } = recovery;
  const treeText = host.dependencies.behaviorTree?.text(candidate.workflow) ?? '';
  const messages = recoveryMessages(context, candidate, failed, message, errorEvent, treeText);
  const replyId = crypto.randomUUID();
  const trace: RequestTraceContext = {
    conversationId: context.conversation.id,
    sourceMessageId: message.id,
    responseMessageId: replyId,
    brivetId: candidate.id,
    stage: 'recovery',
  };
  const base: LocalChatMessage = {
    id: replyId,
    conversationId: context.conversation.id,
    senderId: candidate.id,
    role: 'assistant',
    body: '',
    createdAt: new Date().toISOString(),
    status: 'working',
    contentFormat: 'final',
    runtimeEventId: errorEvent.id,
    ...(message.turnId !== undefined ? { turnId: message.turnId } : {}),
    replyToMessageId: message.id,
  };

  let header: string | undefined;
  let working: LocalChatMessage | undefined;
  let label: string;
  let text: string;
  try {
    if (selfRoute) {
      const prompt = messages.map((entry) => entry.content).join('\n\n');
      header = recoveryHeader(candidate, selfRoute.label, prompt);
      label = selfRoute.label;
      if (selfRoute.kind === 'tool') {
        working = { ...base, body: `${header}\n\n**${label} · Running…**`, model: label };
        host.show(working);
        await host.save(working);
      }
      text = await answerForSelf(
        host.dependencies,
        context,
        candidate,
        selfRoute,
        prompt,
        { errorEvent, trace },
        signal,
      );
    } else {
      ({ text, label } = await managerAnswer(recovery, context, candidate, messages, trace));
    }
    throwIfAborted(signal);
    const normalized = normalizeModelReply(text);
    const action = parseReplyAction(normalized);
    if (action?.action === 'silent' && !working) return false;
    if (action?.action !== 'respond' && action?.action !== 'silent') throw new Error(RECOVERY_MUST_REPLY);

    const current = await refreshed(host, context);
    if (!stillEligible(current, candidate.id, failed.id)) return false;
    throwIfAborted(signal);
    const said = action.action === 'respond' ? action.body : 'No recovery response.';
    const posted: LocalChatMessage = {
      ...base,
      createdAt: working?.createdAt ?? new Date().toISOString(),
      body: working && header ? `${header}\n\n**${label} · Complete**\n\n${said}` : said,
      status: 'complete',
      model: label,
      ...(candidate.id !== failed.id ? { onBehalfOfBrivetId: failed.id } : {}),
    };
    await host.save(posted);
    host.show(posted);
    await record(recovery, current, 'runtime.intervened', {
      parentEventId: errorEvent.id,
      actorId: candidate.id,
      model: label,
    });
    return true;
  } catch (failure) {
    if (working && header) {
      const stopped = signal.aborted;
      const sentence = errorSentence(failure);
      const ended: LocalChatMessage = {
        ...working,
        body: `${header}\n\n**${working.model} · ${stopped ? 'Stopped' : 'Failed'}**\n\n${sentence}`,
        status: stopped ? 'interrupted' : 'failed',
        error: sentence,
      };
      host.show(ended);
      await host.save(ended).catch(() => {});
    }
    throw failure;
  }
}

function candidatesFor(context: ConversationContext, failed: BrivetConfiguration, strategy: ErrorStrategy): string[] {
  const managers = managementChain(context.orgChart, failed.id)
    .filter((entry) => entry.kind === 'brivet')
    .map((entry) => entry.id);
  const ordered = strategy === 'self-first' ? [failed.id, ...managers] : [...managers, failed.id];
  return [...new Set(ordered)].slice(0, MAX_CANDIDATES);
}

/** Records the failure and lets someone explain it; fails only when stopped. */
export async function recoverRuntime(
  host: RecoveryHost,
  context: ConversationContext,
  failedBrivet: BrivetConfiguration,
  message: LocalChatMessage,
  error: unknown,
  signal: AbortSignal,
): Promise<void> {
  let current = await refreshed(host, context);
  const failed = current.brivets.find((brivet) => brivet.id === failedBrivet.id);
  if (!failed) return;
  const strategy = errorStrategyOf(failed);
  const chain = managementChain(current.orgChart, failed.id);
  const errorEvent = await recordRuntime(host.dependencies, current, failed, message, 'runtime.error', {
    model: failed.soul,
    category: classifyRuntimeError(error),
    summary: runtimeErrorSummary(error),
    strategy,
    recipients: chain.map((entry) => entry.id),
  });
  const recovery: Recovery = { host, failed, message, error, errorEvent, signal };
  if (strategy === 'notify-only' || signal.aborted) return;
  if (current.conversation.kind !== 'dm') {
    await record(recovery, current, 'runtime.unhandled', { parentEventId: errorEvent.id });
    return;
  }

  for (const candidateId of candidatesFor(current, failed, strategy)) {
    throwIfAborted(signal);
    current = await refreshed(host, current);
    const candidate = current.brivets.find((brivet) => brivet.id === candidateId);
    if (!candidate || !stillEligible(current, candidateId, failed.id)) continue;
    await record(recovery, current, 'runtime.escalated', { parentEventId: errorEvent.id, actorId: candidate.id });
    let selfRoute: SelfRecoveryRoute | undefined;
    if (candidate.id === failed.id) {
      selfRoute = selfRecoveryRoute(host.dependencies, candidate, message, error);
      if (!selfRoute) continue;
    }
    try {
      if (await tryCandidate(recovery, current, candidate, selfRoute)) return;
    } catch (failure) {
      if (signal.aborted) throw failure;
      await record(recovery, current, 'runtime.error', {
        parentEventId: errorEvent.id,
        actorId: candidate.id,
        stage: 'recovery',
        category: classifyRuntimeError(failure),
        summary: runtimeErrorSummary(failure),
      });
    }
  }
  await record(recovery, current, 'runtime.unhandled', { parentEventId: errorEvent.id });
}

/**
 * Recovery after a failed reply turn, in the turn's conversation and under its
 * signal: whatever goes wrong here never replaces the turn's own result, it
 * only sets the session error.
 */
export async function recoverFailedTurn(turn: RunningTurn, error: unknown): Promise<void> {
  const { session, dependencies } = turn;
  const host: RecoveryHost = {
    dependencies,
    save: (message) => session.save(message),
    show: (message) => session.show(message),
  };
  try {
    await recoverRuntime(host, turn.context, turn.brivet, turn.event.message, error, turn.signal);
  } catch (failure) {
    session.setError(`Error recovery failed: ${errorSentence(failure)}`);
  }
}

/** The stand-in for a failure that happened outside a turn: never saved, only explained. */
export function runtimeFailureMessage(conversationId: string, brivetId: string, error: unknown): LocalChatMessage {
  return {
    id: crypto.randomUUID(),
    conversationId,
    senderId: brivetId,
    body: runtimeErrorSummary(error),
    createdAt: new Date().toISOString(),
    status: 'failed',
  };
}
