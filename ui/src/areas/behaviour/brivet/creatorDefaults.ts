// The settings a new Brivet starts from before the owner or the Chief of
// Staff changes anything: the creator's form, the chief's proposals and the
// command language's agent commands all lay their choices over these.
import { findChiefOfStaff } from '../../data/workspace/rules';
import type { BrivetConfiguration, Workspace } from '../../data/workspace/types';

/** The responsibilities of a new Brivet created without a role. */
export const DEFAULT_ROLE_PROMPT =
  'Help with the owner’s tasks, research, planning, and drafting. Ask when the intended outcome is unclear. Use verified information and explain any blocked work.';

export interface CreatorDefaults {
  brain: string;
  soul: string;
  autonomy: string;
  canPassThroughBrainResults: boolean;
  systemPrompt: string;
  extroversion: number;
  contention: number;
  contextMessages: number;
  managerId: string;
  channelIds: string[];
  projectIds: string[];
}

export function creatorDefaults(snapshot: {
  workspace: Workspace;
  me: { id: string };
  brivets: readonly BrivetConfiguration[];
}): CreatorDefaults {
  const chief = findChiefOfStaff(snapshot);
  return {
    brain: 'none',
    soul: chief?.soul ?? snapshot.brivets[0]?.soul ?? '',
    autonomy: 'suggest',
    canPassThroughBrainResults: false,
    systemPrompt: '',
    extroversion: 0,
    contention: 0,
    contextMessages: 50,
    managerId: chief?.id ?? snapshot.me.id,
    channelIds: [],
    projectIds: [],
  };
}
