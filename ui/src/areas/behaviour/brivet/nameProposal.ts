// The proposed setup the create button starts from: a name from the pool that
// nobody in the workspace uses yet, with a handle made from it.
import { DEFAULT_ROLE_PROMPT } from './creatorDefaults';
import { uniqueHandle } from '../../data/workspace/mentions';
import { pickDefaultName } from '../../data/workspace/names';
import type { DerivedWorkspaceSnapshot } from '../../data/workspace/types';
import { creatorDefaults } from './creatorDefaults';

const MAX_REDRAWS = 500;
export const GENERAL_ASSISTANT_TITLE = 'General assistant';

type NamedSnapshot = Pick<DerivedWorkspaceSnapshot, 'workspace' | 'me' | 'participants' | 'brivets'>;

function comparable(name: string): string {
  return name.trim().toLowerCase();
}

export function namesInUse(snapshot: NamedSnapshot): string[] {
  return [snapshot.me, ...snapshot.participants, ...snapshot.brivets].map((member) => member.displayName);
}

export function handlesInUse(snapshot: NamedSnapshot): string[] {
  return [snapshot.me, ...snapshot.participants, ...snapshot.brivets].map((member) => member.handle);
}

/** A pool name no one uses (nor any of `avoided`), else "Brivet N" with the smallest free N. */
export function unusedName(snapshot: NamedSnapshot, avoided: readonly string[] = [], draws = MAX_REDRAWS): string {
  const taken = new Set([...namesInUse(snapshot), ...avoided].map(comparable));
  const used = [...namesInUse(snapshot), ...avoided];
  let name = pickDefaultName(used);
  for (let redraw = 0; taken.has(comparable(name)) && redraw < draws; redraw += 1) {
    used.push(name);
    name = pickDefaultName(used);
  }
  if (!taken.has(comparable(name))) return name;
  for (let number = 1; ; number += 1) {
    if (!taken.has(comparable(`Brivet ${number}`))) return `Brivet ${number}`;
  }
}

export function proposeBrivetName(snapshot: NamedSnapshot): Record<string, unknown> {
  const name = unusedName(snapshot);
  return {
    ...creatorDefaults(snapshot),
    name,
    handle: uniqueHandle(name, handlesInUse(snapshot)),
    roleId: null,
    title: GENERAL_ASSISTANT_TITLE,
    brain: 'none',
    systemPrompt: DEFAULT_ROLE_PROMPT,
  };
}
