// A Brivet's call of one of its coding tools: the "@codex …" and "@claude …"
// shorthand, the request checked against the Brivet's saved tools, and the
// run through the workflow agent.
import {
  isCodingToolShorthand,
  parseCodingToolMessage as parseShorthand,
  validateCodingToolRequest,
  type CodingToolRequest,
} from './codingToolRequests';
import type { ChatScope } from '../../data/journal/records';
import type { RequestTraceContext } from '../../data/journal/requestTraces';
import type { RemoteRunView } from '../remote/remoteRuns';
import { loadCodingToolModels, type CodingToolModel } from './codingToolModels';
import { codingToolAccess, configuredCodingTools } from './codingTools';
import { workflowAgentReply, type WorkflowUsageContext } from './workflowAgent';

export { validateCodingToolRequest, type CodingToolRequest };

/** What a reply turn gives a tool or brain run of the engine's turn. */
export interface ToolTurnContext {
  scope: ChatScope;
  event?: unknown;
  /** The runtime error event when the turn recovers from one. */
  runtimeError?: unknown;
  conversation: { id: string; kind: string };
  trace?: unknown;
  task?: unknown;
  onRemoteRun?: (run: RemoteRunView) => unknown;
}

export interface ToolBrivet {
  id: string;
  usagePolicy?: unknown;
  tools?: unknown;
  brain?: unknown;
  brainModel?: unknown;
}

const REPLY_LIMIT = 100_000;

/** The shorthand as a request; nothing when the text is not addressed to a tool. */
export function parseCodingToolMessage(text: string): CodingToolRequest | undefined {
  return isCodingToolShorthand(text) ? parseShorthand(text) : undefined;
}

/** The request with the model it runs with, checked against the Brivet's saved tools. */
export function resolveCodingToolRequest(
  brivet: ToolBrivet,
  value: unknown,
  models: readonly CodingToolModel[],
): CodingToolRequest {
  const request = validateCodingToolRequest(value);
  const entry = configuredCodingTools(brivet).find((candidate) => candidate.tool === request.tool);
  if (!entry) throw new Error(`@${request.tool} is not enabled for this Brivet.`);
  const model = request.model ?? entry.model;
  if (model !== entry.model) {
    if (entry.allowModelSelection !== true) {
      throw new Error(
        `@${request.tool} uses a fixed model. Enable model selection in Tools before choosing another model.`,
      );
    }
    if (!models.some((candidate) => candidate.tool === request.tool && candidate.id === model)) {
      throw new Error(
        `The model ${model} is not in the @${request.tool} catalog. Choose a listed model or the saved default.`,
      );
    }
  }
  const { model: _requested, ...rest } = request;
  return model === undefined ? rest : { ...rest, model };
}

function record(value: unknown): Record<string, unknown> | undefined {
  return typeof value === 'object' && value !== null ? (value as Record<string, unknown>) : undefined;
}

/** The usage context of a tool or brain run of the turn, its trace at `stage`. */
export function turnUsageContext(context: ToolTurnContext, brivet: ToolBrivet, stage: string): WorkflowUsageContext {
  const recovering = context.runtimeError !== undefined;
  const trace = record(context.trace);
  return {
    scope: context.scope,
    brivet,
    event: recovering ? context.runtimeError : context.event,
    ...(recovering ? { eventType: 'runtime.error' } : {}),
    channelId: context.conversation.id,
    conversationKind: context.conversation.kind,
    ...(trace ? { trace: { ...(trace as unknown as RequestTraceContext), stage } } : {}),
  };
}

function checkedReply(reply: string, sentence: string): string {
  if (reply.trim() === '' || Array.from(reply).length > REPLY_LIMIT) throw new Error(sentence);
  return reply;
}

/** Runs one tool request of the Brivet's and resolves with the tool's reply. */
export async function runBrivetTool(
  context: ToolTurnContext,
  brivet: ToolBrivet,
  value: unknown,
  signal: AbortSignal,
): Promise<string> {
  signal.throwIfAborted();
  const models = await loadCodingToolModels(context.scope, brivet.id);
  signal.throwIfAborted();
  const request = resolveCodingToolRequest(brivet, value, models);
  const entry = configuredCodingTools(brivet).find((candidate) => candidate.tool === request.tool);
  const trace = record(context.trace);
  const responseMessageId = trace?.responseMessageId;
  const sourceMessageId = trace?.sourceMessageId;
  const task = record(context.task);
  const reply = await workflowAgentReply(
    request.tool,
    request.prompt,
    signal,
    turnUsageContext(context, brivet, `tool-${request.tool}`),
    {
      purpose: 'tool',
      ...(request.model !== undefined ? { model: request.model } : {}),
      access: codingToolAccess(entry ?? { tool: request.tool }),
      ...(context.onRemoteRun ? { onRemoteRun: context.onRemoteRun } : {}),
      // A remote run records the conversation it answers, so a relaunch finds it again.
      ...(typeof responseMessageId === 'string' && typeof sourceMessageId === 'string'
        ? {
            remoteContext: {
              conversationId: context.conversation.id,
              sourceMessageId,
              responseMessageId,
              ...(typeof task?.id === 'string' ? { taskId: task.id } : {}),
            },
          }
        : {}),
    },
  );
  return checkedReply(reply, `@${request.tool} returned an empty or oversized result.`);
}
