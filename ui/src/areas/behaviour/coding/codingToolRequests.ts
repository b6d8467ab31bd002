// The shapes of a coding-tool call and a capability call in a Brivet's
// reply, and the "@codex …" shorthand for the former.
import { isPlainObject } from '../../data/journal/records';
import { exceedsCharacters, isBlank } from '../../../kit/text';

export const CODING_TOOLS = ['codex', 'claude'] as const;
export type CodingTool = (typeof CODING_TOOLS)[number];
export const CAPABILITIES = ['brain', 'vision', 'image', 'video', 'audio', 'voice'] as const;
export type Capability = (typeof CAPABILITIES)[number];

export interface CodingToolRequest {
  tool: CodingTool;
  prompt: string;
  model?: string;
  matchedNodeIds: string[];
}

export interface CapabilityRequest {
  capability: Capability;
  prompt: string;
  matchedNodeIds: string[];
}

const MODEL_ID = /^[A-Za-z0-9][A-Za-z0-9._/:-]{0,511}$/;
const MAX_PROMPT = 20_000;
export const SHORTHAND_USAGE = 'Use @codex [model-id] task or @claude [model-id] task.';

function isPrompt(value: unknown): value is string {
  return typeof value === 'string' && !isBlank(value) && !exceedsCharacters(value, MAX_PROMPT);
}

/** Node ids a call names as its authority: at most 150, each 1 to 256 characters. */
function nodeIds(value: unknown): string[] | undefined {
  if (value === undefined) return [];
  if (!Array.isArray(value) || value.length > 150) return undefined;
  const valid = value.every((id) => typeof id === 'string' && id.length > 0 && !exceedsCharacters(id, 256));
  return valid ? [...(value as string[])] : undefined;
}

function hasOnlyKeys(value: Record<string, unknown>, keys: readonly string[]): boolean {
  return Object.keys(value).every((key) => keys.includes(key));
}

export function validateCodingToolRequest(value: unknown): CodingToolRequest {
  const invalid = new Error('Invalid coding tool request.');
  if (!isPlainObject(value) || !hasOnlyKeys(value, ['tool', 'prompt', 'model', 'matchedNodeIds'])) throw invalid;
  const { tool, prompt, model } = value;
  const matchedNodeIds = nodeIds(value.matchedNodeIds);
  if (
    !CODING_TOOLS.includes(tool as CodingTool) ||
    !isPrompt(prompt) ||
    (model !== undefined && (typeof model !== 'string' || !MODEL_ID.test(model))) ||
    !matchedNodeIds
  ) {
    throw invalid;
  }
  return { tool: tool as CodingTool, prompt, ...(model !== undefined ? { model } : {}), matchedNodeIds };
}

export function validateCapabilityRequest(value: unknown): CapabilityRequest {
  const invalid = new Error('Invalid capability request.');
  if (!isPlainObject(value) || !hasOnlyKeys(value, ['capability', 'prompt', 'matchedNodeIds'])) throw invalid;
  const { capability, prompt } = value;
  const matchedNodeIds = nodeIds(value.matchedNodeIds);
  if (!CAPABILITIES.includes(capability as Capability) || !isPrompt(prompt) || !matchedNodeIds) throw invalid;
  return { capability: capability as Capability, prompt, matchedNodeIds };
}

const SHORTHAND = /^@(codex|claude)(?=\s|$)/;
const SHORTHAND_CALL = /^@(codex|claude)(?:[ \t]*\[([^\]\r\n]*)\])?[ \t\r\n]+([\s\S]+)$/;

export function isCodingToolShorthand(text: string): boolean {
  return SHORTHAND.test(text.trim());
}

/**
 * Reads "@<tool> [<model>] <task>" or "@<tool> <task>". The model "default"
 * means the tool's saved default.
 */
export function parseCodingToolMessage(text: string): CodingToolRequest {
  const match = SHORTHAND_CALL.exec(text.trim());
  const [, tool, model, task] = match ?? [];
  if (!match || task === undefined || (model === undefined && task.startsWith('['))) throw new Error(SHORTHAND_USAGE);
  return validateCodingToolRequest({
    tool,
    prompt: task,
    ...(model !== undefined && model !== 'default' ? { model } : {}),
  });
}
