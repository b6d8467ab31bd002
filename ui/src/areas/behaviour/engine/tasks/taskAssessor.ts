// One assessment of a task: the assessor model, with the Brivet's fallbacks,
// reads the request, the checkpoint and the Brivet's replies and answers in
// one of four forms. An assessment is never a usage event of its own.
import type { LocalChatMessage } from '../../../data/journal/records';
import { configuredCodingTools } from '../../coding/codingTools';
import { runWithModelFallbacks } from '../../models';
import {
  TASK_ASSESSMENT_PROMPT,
  parseTaskAssessment,
  type ConversationTask,
  type TaskAssessment,
} from '../../../data/tasks';
import type { BrivetConfiguration } from '../../../data/workspace/types';
import type { SessionDependencies } from '../dependencies';
import { raceSignal, throwIfAborted } from '../../../../kit/stopping';
import { withChiefFallbackModel } from '../../jobs/fallbackModel';
import { REPLIES_UNAVAILABLE } from '../replyTurn';
import { recordRuntime } from '../runtimeRecords';
import type { ConversationContext } from '../../../data/conversations/types';

const ASSESSMENT_LIMIT = 850_000;

export interface AssessmentRequest {
  dependencies: SessionDependencies;
  context: ConversationContext;
  brivet: BrivetConfiguration;
  task: ConversationTask;
  request: LocalChatMessage;
  previousRequests: unknown[];
  outcomes: readonly LocalChatMessage[];
  signal: AbortSignal;
}

export async function assessTask(input: AssessmentRequest): Promise<TaskAssessment> {
  const { dependencies, context, brivet, task, request, signal } = input;
  const { stream } = dependencies;
  if (!stream) throw new Error(REPLIES_UNAVAILABLE);
  const assessment = {
    originalOwnerRequest: request,
    previousRequests: input.previousRequests,
    checkpoint: task,
    outcomes: input.outcomes.map(({ id, body, status, error, model, responseModel }) => ({
      id,
      body,
      status,
      error,
      model,
      responseModel,
    })),
    enabledTools: configuredCodingTools(brivet),
    workflow: brivet.workflow ?? null,
  };
  if (JSON.stringify(assessment).length > ASSESSMENT_LIMIT) {
    throw new Error(
      'The saved task results exceed the completion-check context limit. Review the saved results before continuing.',
    );
  }
  const base = crypto.randomUUID();
  const record = (type: 'runtime.request.started' | 'runtime.request.completed', extra: Record<string, unknown>) =>
    recordRuntime(dependencies, context, brivet, request, type, { stage: 'task-assessment', ...extra });

  const answered = await runWithModelFallbacks(
    withChiefFallbackModel(context, brivet),
    signal,
    async (model, attemptSignal, attempt) => {
      const requestId = `${base}-task-assessment-${attempt}`;
      await record('runtime.request.started', { model, attempt, requestId });
      const route = dependencies.route ? await raceSignal(dependencies.route(model), attemptSignal) : model;
      throwIfAborted(attemptSignal);
      let text = '';
      await stream({
        model,
        route,
        requestId,
        signal: attemptSignal,
        messages: [
          { role: 'system', content: TASK_ASSESSMENT_PROMPT },
          { role: 'user', content: JSON.stringify({ ...assessment, currentAssessment: { model, route } }) },
        ],
        usage: {
          scope: context.scope,
          brivet,
          channelId: context.conversation.id,
          conversationKind: context.conversation.kind,
          event: context.event,
          trace: {
            conversationId: context.conversation.id,
            sourceMessageId: request.id,
            responseMessageId: task.lastResponseMessageId ?? '',
            brivetId: brivet.id,
            stage: 'task-assessment',
          },
        },
        onUsage: (tokens) => void dependencies.profileTokens?.(context.scope, brivet.id, tokens).catch(() => {}),
        onText: (next) => {
          if (!attemptSignal.aborted) text = next;
        },
      });
      throwIfAborted(attemptSignal);
      const parsed = parseTaskAssessment(text);
      await record('runtime.request.completed', { model, attempt, requestId });
      return parsed;
    },
    dependencies.configuredModels ? { configuredModels: dependencies.configuredModels } : {},
  );
  throwIfAborted(signal);
  return answered.value;
}
