// The tools section's list of coding tools: switching a tool on adds it with
// the safe defaults, switching it off removes it, and each enabled tool keeps
// its own access and model choice.
import type { CodingTool, CodingToolAccess, CodingToolEntry } from '../../coding/codingTools';

export const TOOL_LABELS: Record<CodingTool, string> = { codex: '@codex · Codex', claude: '@claude · Claude Code' };

export const ACCESS_OPTIONS: readonly { value: CodingToolAccess; label: string; description: string }[] = [
  { value: 'read-only', label: 'Read only', description: 'Inspect files and analyze the task.' },
  { value: 'workspace-write', label: 'Workspace write', description: 'Edit files and run commands in its workspace.' },
  {
    value: 'full-access',
    label: 'Full access',
    description: 'Run commands with access beyond the assigned workspace.',
  },
];

export function withTool(tools: readonly CodingToolEntry[], tool: CodingTool, enabled: boolean): CodingToolEntry[] {
  const others = tools.filter((entry) => entry.tool !== tool);
  if (!enabled) return others;
  if (tools.some((entry) => entry.tool === tool)) return [...tools];
  return [...others, { tool, allowModelSelection: false, access: 'workspace-write' }];
}

export function withToolChange(
  tools: readonly CodingToolEntry[],
  tool: CodingTool,
  change: Partial<Omit<CodingToolEntry, 'tool'>>,
): CodingToolEntry[] {
  return tools.map((entry) => (entry.tool === tool ? { ...entry, ...change } : entry));
}
