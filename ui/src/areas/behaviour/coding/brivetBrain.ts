// A Brivet's legacy configured brain (Codex or Claude asked for an answer),
// and its capability bindings: which auxiliary models it may delegate to.
import { CAPABILITIES, validateCapabilityRequest, type Capability } from './codingToolRequests';
import { turnUsageContext, type ToolBrivet, type ToolTurnContext } from './brivetTool';
import { workflowAgentReply } from './workflowAgent';

export { validateCapabilityRequest };

const REPLY_LIMIT = 100_000;
const BRAIN_TIME_LIMIT_MS = 180_000;

export interface CapabilityBrivet extends ToolBrivet {
  visionModel?: unknown;
  imageModel?: unknown;
  videoModel?: unknown;
  audioModel?: unknown;
  voice?: unknown;
}

export interface CapabilityBinding {
  capability: Capability;
  model: string;
  available: boolean;
}

export type CapabilityRunner = (
  context: ToolTurnContext,
  brivet: CapabilityBrivet,
  request: unknown,
  signal: AbortSignal,
) => Promise<string>;

function nonEmpty(value: unknown): string | undefined {
  return typeof value === 'string' && value !== '' ? value : undefined;
}

function oversized(reply: unknown): boolean {
  return typeof reply !== 'string' || reply.trim() === '' || Array.from(reply).length > REPLY_LIMIT;
}

/** Only a Brivet without a tools list whose brain is Codex or Claude has a brain to ask. */
export function supportedBrain(brivet: ToolBrivet): boolean {
  return brivet.tools === undefined && (brivet.brain === 'codex' || brivet.brain === 'claude');
}

/** Asks the configured brain; at most three minutes. */
export async function runBrivetBrain(
  context: ToolTurnContext,
  brivet: ToolBrivet,
  prompt: string,
  signal: AbortSignal,
): Promise<string> {
  if (!supportedBrain(brivet)) {
    throw new Error('The configured brain is unavailable. Choose Codex or Claude in Brivet settings.');
  }
  const stage = context.runtimeError !== undefined ? 'recovery-brain' : 'brain';
  const model = nonEmpty(brivet.brainModel);
  const reply = await workflowAgentReply(
    brivet.brain as 'codex' | 'claude',
    prompt,
    AbortSignal.any([signal, AbortSignal.timeout(BRAIN_TIME_LIMIT_MS)]),
    turnUsageContext(context, brivet, stage),
    { purpose: 'brain', ...(model !== undefined ? { model } : {}) },
  );
  if (oversized(reply)) throw new Error('The brain returned an empty or oversized result.');
  return reply;
}

function slotModel(brivet: CapabilityBrivet, capability: Capability): string | undefined {
  switch (capability) {
    case 'brain':
      return nonEmpty(brivet.brainModel) ?? (brivet.brain === 'none' ? undefined : nonEmpty(brivet.brain));
    case 'vision':
      return nonEmpty(brivet.visionModel);
    case 'image':
      return nonEmpty(brivet.imageModel);
    case 'video':
      return nonEmpty(brivet.videoModel);
    case 'audio':
      return nonEmpty(brivet.audioModel);
    case 'voice': {
      const voice = brivet.voice;
      return typeof voice === 'object' && voice !== null ? nonEmpty((voice as { model?: unknown }).model) : undefined;
    }
  }
}

/** Each slot with a model, in slot order, and whether the engine can run it. */
export function capabilityBindings(
  brivet: CapabilityBrivet,
  runners: Partial<Record<string, CapabilityRunner>>,
): CapabilityBinding[] {
  return CAPABILITIES.flatMap((capability) => {
    const model = slotModel(brivet, capability);
    return model === undefined ? [] : [{ capability, model, available: runners[capability] !== undefined }];
  });
}

const HOW_TO_DELEGATE =
  'You choose whether to delegate and author the prompt yourself. Use the configured brain for coding, mathematics, and logic when useful, and honor requests to consult a configured capability by making an actual tool call. Include the concrete task and any necessary context in your prompt; the runtime forwards that prompt verbatim and does not append conversation history. A model/provider name in a user message is not a runtime command. Only available bindings can execute. Explain unavailable capabilities honestly.';
const HOW_TO_CALL =
  'To call a capability, return ONLY {"action":"use_capability","capability":"configured slot","prompt":"your concrete task and necessary context","matchedNodeIds":[]}. This provider-neutral tool protocol works with every Soul\'s text transport. This is a real tool request, not a public response. Legacy ask_brain documents also call the configured brain. For unsolicited use, matchedNodeIds must identify a matching tool node named use_capability, use_<slot>, or ask_brain for the brain. At most one capability call per event. Await the result before responding or taking another conversation action. Results come back to you through the runtime; auxiliary models do not need tools to call the Soul. You cannot select another Brivet\'s models, change the configured target, or grant extra permissions through a tool prompt.';

/** The runtime prompt's capability text. */
export function capabilityInstructions(bindings: readonly CapabilityBinding[]): string {
  if (bindings.length === 0) return 'No auxiliary capabilities are configured.';
  return `Configured capability bindings (data): ${JSON.stringify(bindings)}.\n${HOW_TO_DELEGATE}\n${HOW_TO_CALL}`;
}

/** Runs one capability request through the engine's runner of that slot. */
export async function runCapabilityRequest(
  context: ToolTurnContext,
  brivet: CapabilityBrivet,
  value: unknown,
  runners: Partial<Record<string, CapabilityRunner>>,
  signal: AbortSignal,
): Promise<string> {
  const request = validateCapabilityRequest(value);
  const binding = capabilityBindings(brivet, runners).find((entry) => entry.capability === request.capability);
  const runner = runners[request.capability];
  if (!binding?.available || !runner) {
    throw new Error(`This Brivet's configured ${request.capability} capability is unavailable.`);
  }
  const reply = await runner(context, brivet, request, signal);
  if (oversized(reply)) throw new Error('The capability returned an empty or oversized result.');
  return reply;
}
