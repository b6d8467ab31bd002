// A failed Brivet explaining its own failure: only through its coding tool or
// its brain, and only when its models were unavailable, since asking the same
// models again would fail the same way.
import type { LocalChatMessage } from '../../data/journal/records';
import type { RequestTraceContext } from '../../data/journal/requestTraces';
import type { RuntimeEventRecord } from '../../data/journal/runtimeEvents';
import { ATTEMPT_TIMED_OUT, classifyRuntimeError, DEFAULT_MODEL_TIMEOUT_MS } from '../models';
import type { BrivetConfiguration } from '../../data/workspace/types';
import type { SessionDependencies } from './dependencies';
import { stoppedError } from '../../../kit/stopping';
import { exceedsCharacters, isBlank } from '../../../kit/text';
import { DEFAULT_MODEL_LABEL, quoted } from '../../data/messages/toolTranscript';
import type { ConversationContext } from '../../data/conversations/types';

export const EMPTY_RECOVERY_TOOL_RESULT = 'The recovery tool returned an empty or oversized result.';

const AVAILABILITY_FAILURES = new Set(['timeout', 'unavailable', 'rate-limit', 'credentials', 'credits']);

interface CodingTool {
  tool: 'codex' | 'claude';
  model?: string;
}

function isCodingToolName(tool: unknown): tool is CodingTool['tool'] {
  return tool === 'codex' || tool === 'claude';
}

/** The Brivet's coding tools: its `tools` list, or else its brain when that is a coding agent. */
export function configuredCodingTools(brivet: BrivetConfiguration): CodingTool[] {
  if (Array.isArray(brivet.tools)) {
    return brivet.tools.flatMap((entry: unknown): CodingTool[] => {
      if (typeof entry !== 'object' || entry === null) return [];
      const { tool, model } = entry as Record<string, unknown>;
      if (!isCodingToolName(tool)) return [];
      return [typeof model === 'string' && model !== '' ? { tool, model } : { tool }];
    });
  }
  if (!isCodingToolName(brivet.brain)) return [];
  const model = typeof brivet.brainModel === 'string' && brivet.brainModel !== '' ? brivet.brainModel : undefined;
  return [model ? { tool: brivet.brain, model } : { tool: brivet.brain }];
}

/** A brain a Brivet can consult: a coding agent, with no coding tools set up instead. */
export function hasUsableBrain(brivet: BrivetConfiguration): boolean {
  const explicitTools = Array.isArray(brivet.tools) && brivet.tools.length > 0;
  return !explicitTools && isCodingToolName(brivet.brain);
}

/** How the Brivet can answer for itself, when the failure allows it to. */
export type SelfRecoveryRoute = { kind: 'tool'; tool: CodingTool; label: string } | { kind: 'brain'; label: string };

export function selfRecoveryRoute(
  dependencies: SessionDependencies,
  brivet: BrivetConfiguration,
  failedMessage: Pick<LocalChatMessage, 'status'>,
  error: unknown,
): SelfRecoveryRoute | undefined {
  const category = classifyRuntimeError(error);
  const allowed =
    AVAILABILITY_FAILURES.has(category) ||
    (failedMessage.status === 'failed' && category !== 'policy' && category !== 'cancelled');
  if (!allowed) return undefined;
  const [tool] = dependencies.tool ? configuredCodingTools(brivet) : [];
  if (tool) return { kind: 'tool', tool, label: `@${tool.tool} [${tool.model ?? DEFAULT_MODEL_LABEL}]` };
  if (dependencies.brain && hasUsableBrain(brivet)) return { kind: 'brain', label: `${String(brivet.brain)} brain` };
  return undefined;
}

export function recoveryHeader(brivet: BrivetConfiguration, label: string, prompt: string): string {
  return `**${brivet.displayName} → ${label} · Recovery**\n\n${quoted(prompt)}`;
}

function timeoutOf(brivet: BrivetConfiguration): number {
  const { modelTimeoutMs } = brivet;
  return typeof modelTimeoutMs === 'number' && modelTimeoutMs > 0 ? modelTimeoutMs : DEFAULT_MODEL_TIMEOUT_MS;
}

/** Runs the tool or brain on the prompt, limited by the Brivet's model timeout and the signal. */
export async function answerForSelf(
  dependencies: SessionDependencies,
  context: ConversationContext,
  brivet: BrivetConfiguration,
  route: SelfRecoveryRoute,
  prompt: string,
  recovery: { errorEvent: RuntimeEventRecord; trace: RequestTraceContext },
  signal: AbortSignal,
): Promise<string> {
  const limited = new AbortController();
  const stop = () => limited.abort();
  signal.addEventListener('abort', stop, { once: true });
  const timer = setTimeout(() => limited.abort(), timeoutOf(brivet));
  const ended = new Promise<never>((_, reject) => {
    const end = () => reject(signal.aborted ? stoppedError() : new Error(ATTEMPT_TIMED_OUT));
    if (limited.signal.aborted) end();
    else limited.signal.addEventListener('abort', end, { once: true });
  });
  ended.catch(() => {});
  const toolContext: ConversationContext = { ...context, runtimeError: recovery.errorEvent, trace: recovery.trace };
  try {
    if (signal.aborted) throw stoppedError();
    if (route.kind === 'brain') {
      return await Promise.race([dependencies.brain!(toolContext, brivet, prompt, limited.signal), ended]);
    }
    const request = {
      tool: route.tool.tool,
      ...(route.tool.model ? { model: route.tool.model } : {}),
      prompt,
      matchedNodeIds: [],
    };
    const result = await Promise.race([dependencies.tool!(toolContext, brivet, request, limited.signal), ended]);
    if (typeof result !== 'string' || isBlank(result) || exceedsCharacters(result, 100_000)) {
      throw new Error(EMPTY_RECOVERY_TOOL_RESULT);
    }
    return result;
  } finally {
    clearTimeout(timer);
    signal.removeEventListener('abort', stop);
  }
}
