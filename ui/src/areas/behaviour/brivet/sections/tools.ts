// The tools section's list of coding tools: switching a tool on adds it with
// the safe defaults, switching it off removes it, and each enabled tool keeps
// its own access and model choice.
import type { CodingToolModel } from '../../coding/codingToolModels';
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

/** The default-model choices: the tool's own default, a saved model the catalog lacks, then the catalog's models of the tool. */
export function defaultModelOptions(
  entry: CodingToolEntry,
  catalog: readonly CodingToolModel[] = [],
): { id: string; label: string }[] {
  const models = catalog.filter((model) => model.tool === entry.tool);
  const missing = entry.model && !models.some((model) => model.id === entry.model);
  return [
    { id: '', label: 'Use the tool’s default model' },
    ...(missing ? [{ id: entry.model!, label: `${entry.model!} (saved)` }] : []),
    ...models.map((model) => ({ id: model.id, label: model.name || model.id })),
  ];
}

/** The empty choice removes the model, so the tool uses its own default. */
export function withToolModel(tools: readonly CodingToolEntry[], tool: CodingTool, model: string): CodingToolEntry[] {
  return tools.map((entry) => {
    if (entry.tool !== tool) return entry;
    const { model: _previous, ...rest } = entry;
    return model === '' ? rest : { ...rest, model };
  });
}
