// Refuses import cycles anywhere in src/, and upward imports that ESLint's
// rule cannot see (`import(...)`, `vi.mock(...)`). Run by `make test`.
import { relative, resolve } from 'node:path';
import { importCycles, importGraph } from './importGraph.js';
import { forbiddenForFile } from './layers.js';

// The one cycle still open: the engine builds its default dependencies
// (the command line, a Brivet's direct messages, the workspace's refresh)
// itself, and those reach the engine's session registry again. It goes once the defaults are installed
// from the top of the page. Listed file by file: a new cycle, or this one
// growing, fails.
const KNOWN_CYCLES = [
  [
    'cli/agentCommands.ts',
    'cli/agentContext.ts',
    'cli/behaviorCommands.ts',
    'cli/executeBrivetCli.ts',
    'cli/index.ts',
    'cli/messageCommands.ts',
    'cli/resolve.ts',
    'cli/run.ts',
    'cli/services.ts',
    'engine/agentDm.ts',
    'engine/defaultDependencies.ts',
    'engine/index.ts',
    'engine/registry.ts',
    'engine/session.ts',
    'engine/workspaceRefresh.ts',
    'workspace/index.ts',
    'workspace/sendMessage.ts',
  ],
];
const known = (cycle) => KNOWN_CYCLES.some((entry) => cycle.every((file) => entry.includes(file)));

const root = resolve(import.meta.dirname, '../src');
const graph = importGraph(root);
const problems = [];

for (const cycle of importCycles(graph, root).filter((found) => !known(found))) {
  problems.push(`import cycle through ${cycle.length} files:\n  ${cycle.join('\n  ')}`);
}
for (const [file, targets] of graph) {
  const path = relative(root, file);
  const forbidden = forbiddenForFile(path);
  for (const { specifier, target } of targets) {
    const folder = relative(root, target).split('/')[0];
    const rule = forbidden.find((entry) => entry.folder === folder);
    if (rule) problems.push(`${path}: '${specifier}': ${rule.message}`);
  }
}

if (problems.length > 0) {
  console.error(problems.join('\n'));
  process.exit(1);
}
console.log(`imports: ${graph.size} files, no new cycle, nothing imported from above`);
