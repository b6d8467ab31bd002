#!/usr/bin/env python3
# Refuses an include of src/ that goes against the order of
# scripts/native_layers.py: a directory including one listed after it (app/
# above all), an include cycle between directories, and a directory missing
# from the order. Run by `make test` (the CTest test build_guard.module_includes).
import re
import sys
from pathlib import Path

from native_layers import NATIVE_ORDER

ORDER_FILE = 'scripts/native_layers.py'
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]')


def include_edges(src):
    """(directory, file, included directory, include text) for each include of another directory of src/."""
    directories = {path.name for path in src.iterdir() if path.is_dir()}
    edges = []
    for path in sorted(src.rglob('*')):
        if path.suffix not in ('.cpp', '.hpp') or len(path.relative_to(src).parts) < 2:
            continue
        own = path.relative_to(src).parts[0]
        for line in path.read_text(errors='replace').splitlines():
            match = INCLUDE.match(line)
            if not match or '/' not in match.group(1):
                continue
            target = match.group(1).split('/')[0]
            if target != own and target in directories:
                edges.append((own, path.relative_to(src.parent), target, match.group(1)))
    return directories, edges


def cycles(graph):
    """Each strongly connected group of more than one directory, as a list."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []

    def visit(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        for target in sorted(graph.get(node, ())):
            if target not in index:
                visit(target)
                low[node] = min(low[node], low[target])
            elif target in on_stack:
                low[node] = min(low[node], index[target])
        if low[node] == index[node]:
            group = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                group.append(member)
                if member == node:
                    break
            if len(group) > 1:
                found.append(sorted(group))

    for node in sorted(graph):
        if node not in index:
            visit(node)
    return found


def problems_of(src):
    directories, edges = include_edges(src)
    position = {name: at for at, name in enumerate(NATIVE_ORDER)}
    problems = [
        f'src/{name}/ is not in the module order ({ORDER_FILE}): add it just above the highest directory it includes.'
        for name in sorted(directories - position.keys())
    ]
    graph = {}
    for own, _, target, _ in edges:
        graph.setdefault(own, set()).add(target)
    for group in cycles(graph):
        problems.append(f'include cycle between {", ".join(d + "/" for d in group)}: move the shared part down.')
    for own, path, target, text in edges:
        if own not in position or target not in position or position[target] < position[own]:
            continue
        if target == 'app':
            problems.append(f'{path}: "{text}": {own}/ may not include app/, which only assembles the program.')
        else:
            problems.append(
                f'{path}: "{text}": {own}/ comes before {target}/ in the module order ({ORDER_FILE}) '
                'and may not include it: move the shared part down.'
            )
    return problems, len(edges)


def main():
    src = Path(__file__).resolve().parent.parent / 'src'
    problems, count = problems_of(src)
    if problems:
        print('\n'.join(problems), file=sys.stderr)
        return 1
    print(f'includes: {count} between {len(NATIVE_ORDER)} directories of src/, no cycle, nothing included from above')
    return 0


if __name__ == '__main__':
    sys.exit(main())
