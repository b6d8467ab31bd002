// Refuses import cycles anywhere in src/, and upward imports that ESLint's
// rule cannot see (`import(...)`, `vi.mock(...)`). Run by `make test`.
import { relative, resolve } from 'node:path';
import { importCycles, importGraph } from './importGraph.js';
import { folderOf, forbiddenForFile } from './layers.js';

const root = resolve(import.meta.dirname, '../src');
const graph = importGraph(root);
const problems = [];

for (const cycle of importCycles(graph, root)) {
  problems.push(`import cycle through ${cycle.length} files:\n  ${cycle.join('\n  ')}`);
}
for (const [file, targets] of graph) {
  const path = relative(root, file);
  const forbidden = forbiddenForFile(path);
  for (const { specifier, target } of targets) {
    const folder = folderOf(relative(root, target));
    const rule = forbidden.find((entry) => entry.folder === folder);
    if (rule) problems.push(`${path}: '${specifier}': ${rule.message}`);
  }
}

if (problems.length > 0) {
  console.error(problems.join('\n'));
  process.exit(1);
}
console.log(`imports: ${graph.size} files, no cycle, nothing imported from above`);
