// The task loop: the Brivet answers, the assessor judges, and while the work
// can continue the Brivet is run again, at most eight steps per run and never
// twice on the same result. Every step is saved before the next begins.
import type { LocalChatMessage } from '../../../data/journal/records';
import { conversationTaskId, taskInstructions, type ConversationTask } from '../../../data/tasks';
import { isAddressedTo } from '../../../data/conversations/addressing';
import { errorSentence } from '../../../../kit/errorSentence';
import { throwIfAborted } from '../../../../kit/stopping';
import { taskContinuationMessage } from '../inferenceMessages';
import type { ConversationContext, Delivery } from '../../../data/conversations/types';
import { assessTask } from './taskAssessor';
import { latestOwnerSource, repliesTo, taskAncestry, taskEligible } from './taskRules';
import type { TaskControl } from './taskSeams';

export const STEP_LIMIT_BLOCKER =
  'The task reached its eight-step continuation limit. Saved results are available; review the progress before continuing.';
export const STALL_BLOCKER =
  'The last task steps produced the same result without progress. Review the saved outcome or change the instruction before continuing.';
export const SUPERSEDED = 'Superseded by a newer owner message.';
const MAX_RUN_STEPS = 8;
const MAX_STALLS = 2;

export interface TaskLoopRun {
  context: ConversationContext;
  delivery: Delivery;
  batch: AbortController;
  signal: AbortSignal;
  reviewId?: string;
  /** One reply turn of the Brivet with the given context. */
  turn: (context: ConversationContext) => Promise<void>;
}

/** Whether the reply batch runs this delivery inside a task loop. */
export function runsAsTask(tasks: TaskControl, context: ConversationContext, delivery: Delivery): boolean {
  const { event, receipt, brivet } = delivery;
  return (
    receipt.addressed &&
    event.depth === 0 &&
    isAddressedTo(event, brivet) &&
    taskEligible(tasks.host.dependencies, context, tasks.host.messages(), event.message)
  );
}

async function fingerprintOf(reply: LocalChatMessage | undefined): Promise<string> {
  const text = JSON.stringify({ body: reply?.body ?? '', error: reply?.error ?? '' });
  const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text));
  return [...new Uint8Array(digest)].map((byte) => byte.toString(16).padStart(2, '0')).join('');
}

export async function runTaskLoop(tasks: TaskControl, run: TaskLoopRun): Promise<void> {
  const { host, state } = tasks;
  const { signal } = run;
  const request = run.delivery.event.message as LocalChatMessage;
  const brivetId = run.delivery.brivet.id;
  const id = conversationTaskId(host.conversationId, request.id, brivetId);

  const existing = await state.byId(id);
  if (existing && (run.reviewId === undefined || existing.status !== 'working')) return;
  if (run.reviewId !== undefined && run.reviewId !== id)
    throw new Error('The task review does not match this owner request.');
  let task: ConversationTask =
    existing ??
    (await state.save({
      id,
      conversationId: host.conversationId,
      brivetId,
      sourceMessageId: request.id,
      status: 'working',
      summary: 'Working on the owner’s request.',
      createdAt: new Date().toISOString(),
      updatedAt: new Date().toISOString(),
      steps: 0,
      stalls: 0,
      phase: 'checkpoint',
      ...(tasks.previousFor(request.id) ? { previousTaskId: tasks.previousFor(request.id) } : {}),
    }));

  let context = run.context;
  tasks.taskRuns.set(id, run.batch);
  tasks.taskContexts.set(id, context);
  let skipAnswer = run.reviewId !== undefined && task.pendingRemoteFollowUp === undefined;
  let runSteps = 0;
  const lastReply = () => repliesTo(host.messages(), request.id, brivetId).at(-1);
  try {
    while (!signal.aborted && task.status === 'working') {
      if (latestOwnerSource(host.messages(), context.scope.userId)?.id !== request.id) {
        await state.patch(id, { status: 'stopped', summary: SUPERSEDED });
        return;
      }
      if (host.dependencies.refresh) context = { ...context, ...(await host.dependencies.refresh(context.scope)) };
      throwIfAborted(signal);
      const brivet = context.brivets.find((candidate) => candidate.id === brivetId);
      if (!brivet || !context.conversation.participantIds.includes(brivetId)) {
        throw new Error('This Brivet no longer has access to the conversation.');
      }

      if (!skipAnswer) {
        if (runSteps >= MAX_RUN_STEPS) {
          await tasks.blockTask(context, id, STEP_LIMIT_BLOCKER);
          return;
        }
        runSteps += 1;
        task = await state.patch(id, { phase: 'responding', steps: task.steps + 1 });
        const continuation = task.steps > 1 || run.reviewId !== undefined;
        const ancestry = taskAncestry(task, await state.listAll(), host.messages(), context.scope.userId);
        const previousOutcome = host.messages().find((message) => message.id === task.lastResponseMessageId);
        await run.turn({
          ...context,
          task,
          taskContinuation: continuation,
          remoteFollowUp: task.pendingRemoteFollowUp,
          taskPrompt: {
            instructions: taskInstructions(task),
            ...(continuation || task.previousTaskId !== undefined
              ? { continuation: taskContinuationMessage(run.delivery.event, task, ancestry, previousOutcome) }
              : {}),
          },
        });
        throwIfAborted(signal);
        // A turn whose remote run left its outcome unconfirmed has blocked the task itself.
        if ((await state.byId(id))?.status === 'blocked') return;
        const reply = lastReply();
        const followUpDone = task.pendingRemoteFollowUp !== undefined && reply?.status === 'complete';
        task = await state.patch(id, {
          phase: 'checkpoint',
          ...(reply ? { lastResponseMessageId: reply.id } : {}),
          ...(followUpDone ? { pendingRemoteFollowUp: undefined } : {}),
        });
        if (task.pendingRemoteRunId !== undefined) return;
        if (task.pendingJobId !== undefined) {
          const result = jobResult(host.messages(), task);
          if (!result) return;
          task = await state.patch(id, { pendingJobId: undefined, lastResponseMessageId: result.id });
        }
      }
      skipAnswer = false;

      task = await state.patch(id, { phase: 'assessing' });
      const assessment = await assessTask({
        dependencies: host.dependencies,
        context,
        brivet,
        task,
        request,
        previousRequests: taskAncestry(task, await state.listAll(), host.messages(), context.scope.userId),
        outcomes: repliesTo(host.messages(), request.id, brivetId),
        signal,
      });
      throwIfAborted(signal);

      if (assessment.status === 'continue') {
        const fingerprint = await fingerprintOf(lastReply());
        throwIfAborted(signal);
        const current = await state.byId(id);
        if (
          current?.status !== 'working' ||
          latestOwnerSource(host.messages(), context.scope.userId)?.id !== request.id
        ) {
          return;
        }
        const stalls = fingerprint === current.lastFingerprint ? current.stalls + 1 : 0;
        task = await state.patch(id, {
          status: 'working',
          summary: assessment.summary,
          nextStep: assessment.nextStep,
          phase: 'checkpoint',
          lastFingerprint: fingerprint,
          stalls,
          question: undefined,
          blocker: undefined,
        });
        if (stalls >= MAX_STALLS) {
          await tasks.blockTask(context, id, STALL_BLOCKER);
          return;
        }
        continue;
      }
      task = await state.patch(id, {
        status: assessment.status,
        summary: assessment.summary,
        question: 'question' in assessment ? assessment.question : undefined,
        blocker: 'blocker' in assessment ? assessment.blocker : undefined,
        nextStep: undefined,
        phase: 'checkpoint',
      });
      if (task.status !== 'complete') await tasks.taskAttention(context, task);
      return;
    }
  } catch (error) {
    if (signal.aborted) {
      const current = await state.byId(id).catch(() => undefined);
      if (current?.status === 'working' && !host.isShuttingDown()) {
        await state.patch(id, {
          status: 'stopped',
          summary: 'Task interrupted. Saved results are retained; review them before continuing.',
        });
      }
      return;
    }
    await tasks.blockTask(context, id, `The task could not continue: ${errorSentence(error)}`);
  } finally {
    if (tasks.taskRuns.get(id) === run.batch) {
      tasks.taskRuns.delete(id);
      tasks.loopEnded(id);
    }
  }
}

/** The saved result message of the job a task waits for. */
export function jobResult(messages: readonly LocalChatMessage[], task: ConversationTask): LocalChatMessage | undefined {
  const prefix = `workspace-code-${task.pendingJobId}-`;
  return messages.find(
    (message) =>
      message.id.startsWith(prefix) &&
      message.id.endsWith('-result') &&
      message.senderId === task.brivetId &&
      message.replyToMessageId === task.sourceMessageId &&
      message.status === 'complete' &&
      message.deleted !== true,
  );
}
