// Refuses import cycles anywhere in src/, every import against the layers of
// scripts/layers.js (ESLint's rule refuses the static ones as they are typed,
// but cannot see `import(...)` or `vi.mock(...)`), and a file in a folder the
// layers do not list. Run by `make test`.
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
  // The page's entry and the test set-up sit at the top, above every layer.
  if (path.includes('/') && folderOf(path) === undefined) {
    problems.push(`${path}: its folder is in no layer of scripts/layers.js: add it to the row it belongs to.`);
  }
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
console.log(`imports: ${graph.size} files, no cycle, none against the layers`);
