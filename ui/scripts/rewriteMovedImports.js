// Points the imports of files written against the old layout at the files'
// new places: node scripts/rewriteMovedImports.js <old-commit> <new-commit> [file...]
// Renames between the two commits (git's rename detection) are the moves; a
// specifier that named a moved file (or its folder's index) is rewritten in
// each given file, or in every file under src/ and e2e/ when none is given.
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { sourceFiles, specifiersOf } from './importGraph.js';

const [from, to, ...given] = process.argv.slice(2);
if (!from || !to) {
  console.error('usage: node scripts/rewriteMovedImports.js <old-commit> <new-commit> [file...]');
  process.exit(2);
}
const repo = execFileSync('git', ['rev-parse', '--show-toplevel'], { encoding: 'utf8' }).trim();
const moves = new Map();
const renames = execFileSync('git', ['diff', '--name-status', '-M', from, to, '--', 'ui/src'], {
  cwd: repo,
  encoding: 'utf8',
});
for (const line of renames.split('\n')) {
  const [status, oldPath, newPath] = line.split('\t');
  if (status?.startsWith('R')) moves.set(join(repo, oldPath).replace(/\.tsx?$/, ''), join(repo, newPath));
}

const ui = resolve(import.meta.dirname, '..');
const files =
  given.length > 0
    ? given.map((file) => resolve(file))
    : [...sourceFiles(join(ui, 'src')), ...sourceFiles(join(ui, 'e2e'))];
for (const file of files) {
  const text = readFileSync(file, 'utf8');
  let out = text;
  for (const specifier of specifiersOf(text)) {
    if (!specifier.startsWith('.')) continue;
    const named = resolve(dirname(file), specifier);
    const target = moves.get(named) ?? moves.get(join(named, 'index'));
    if (!target) continue;
    const viaIndex = !moves.has(named);
    let next = relative(dirname(file), viaIndex ? dirname(target) : target.replace(/\.tsx?$/, ''));
    if (!next.startsWith('.')) next = `./${next}`;
    out = out.split(`'${specifier}'`).join(`'${next}'`).split(`"${specifier}"`).join(`"${next}"`);
  }
  if (out !== text) {
    writeFileSync(file, out);
    console.log(relative(ui, file));
  }
}
