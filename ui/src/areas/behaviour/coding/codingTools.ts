// The coding tools a Brivet may call (Codex and Claude) and how each is
// configured: an optional model, whether the Brivet picks the model per task,
// and how much of the working directory the tool may touch.
import { isPlainObject } from '../../data/journal/records';
import { exceedsCharacters } from '../../../kit/text';

export const CODING_TOOLS = ['codex', 'claude'] as const;
export type CodingTool = (typeof CODING_TOOLS)[number];

export const CODING_TOOL_ACCESS = ['read-only', 'workspace-write', 'full-access'] as const;
export type CodingToolAccess = (typeof CODING_TOOL_ACCESS)[number];

export interface CodingToolEntry {
  tool: CodingTool;
  model?: string;
  allowModelSelection?: boolean;
  access?: CodingToolAccess;
}

const ENTRY_KEYS = new Set(['tool', 'model', 'allowModelSelection', 'access']);
const MODEL_ID = /^[A-Za-z0-9][A-Za-z0-9._/:-]*$/;
const NOT_A_LIST = 'Tools must be a list of Codex and Claude configurations.';
const INVALID_ENTRY = 'Invalid or duplicate coding tool configuration.';

function isCodingTool(value: unknown): value is CodingTool {
  return (CODING_TOOLS as readonly unknown[]).includes(value);
}

function isAccess(value: unknown): value is CodingToolAccess {
  return (CODING_TOOL_ACCESS as readonly unknown[]).includes(value);
}

function isModelId(value: string): boolean {
  return MODEL_ID.test(value) && !exceedsCharacters(value, 512);
}

/** A checked copy of a tools list; an empty model counts as none. */
export function validateBrivetTools(value: unknown): CodingToolEntry[] {
  if (!Array.isArray(value) || value.length > CODING_TOOLS.length) throw new Error(NOT_A_LIST);
  const seen = new Set<CodingTool>();
  return value.map((entry: unknown) => {
    if (!isPlainObject(entry) || Object.keys(entry).some((key) => !ENTRY_KEYS.has(key))) throw new Error(INVALID_ENTRY);
    const { tool, model, allowModelSelection, access } = entry;
    if (!isCodingTool(tool) || seen.has(tool)) throw new Error(INVALID_ENTRY);
    if (model !== undefined && (typeof model !== 'string' || (model !== '' && !isModelId(model)))) {
      throw new Error(INVALID_ENTRY);
    }
    if (allowModelSelection !== undefined && typeof allowModelSelection !== 'boolean') throw new Error(INVALID_ENTRY);
    if (access !== undefined && !isAccess(access)) throw new Error(INVALID_ENTRY);
    seen.add(tool);
    const checked: CodingToolEntry = { tool };
    if (typeof model === 'string' && model !== '') checked.model = model;
    if (allowModelSelection !== undefined) checked.allowModelSelection = allowModelSelection;
    if (access !== undefined) checked.access = access;
    return checked;
  });
}

/**
 * The tools a Brivet has: its `tools` list, or for a Brivet saved before the
 * list existed, its brain as the one tool. A list that no longer passes the
 * checks throws its sentence: silently enabling nothing would hide the fault.
 */
export function configuredCodingTools(brivet: {
  tools?: unknown;
  brain?: unknown;
  brainModel?: unknown;
}): CodingToolEntry[] {
  if (brivet.tools !== undefined) return validateBrivetTools(brivet.tools);
  if (!isCodingTool(brivet.brain)) return [];
  const entry: CodingToolEntry = { tool: brivet.brain, allowModelSelection: false };
  if (typeof brivet.brainModel === 'string' && brivet.brainModel !== '') entry.model = brivet.brainModel;
  return [entry];
}

export function codingToolAccess(entry: CodingToolEntry): CodingToolAccess {
  return entry.access ?? 'workspace-write';
}
