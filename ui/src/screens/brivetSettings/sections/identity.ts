// The identity and role section's draft: name, handle, role, title and
// working style, and the change it saves.
import type { BrivetConfiguration } from '../../../areas/data/workspace/types';
import {
  CHIEF_OF_STAFF_ROLE_ID,
  ROLE_CATALOG,
  roleById,
  type RoleTemplate,
} from '../../../areas/behaviour/brivet/roleCatalog';

export interface IdentityDraft {
  displayName: string;
  handle: string;
  /** null for a custom role. */
  roleId: string | null;
  title: string;
  autonomy: string;
}

export const WORKING_STYLES: readonly { value: string; label: string }[] = [
  { value: 'observe', label: 'Observe' },
  { value: 'suggest', label: 'Suggest' },
  { value: 'act', label: 'Act within assigned permissions' },
];

export function identityOf(brivet: BrivetConfiguration): IdentityDraft {
  return {
    displayName: brivet.displayName,
    handle: brivet.handle,
    roleId: typeof brivet.roleId === 'string' ? brivet.roleId : null,
    title: brivet.title,
    autonomy: brivet.autonomy,
  };
}

/** The keys that differ from the saved identity; nothing to save while the name or handle is blank. */
export function identityChanges(saved: IdentityDraft, draft: IdentityDraft): Partial<IdentityDraft> | undefined {
  if (draft.displayName.trim() === '' || draft.handle.trim() === '') return undefined;
  const changes: Partial<IdentityDraft> = {};
  for (const key of Object.keys(draft) as (keyof IdentityDraft)[]) {
    if (draft[key] !== saved[key]) Object.assign(changes, { [key]: draft[key] });
  }
  return changes;
}

/** Typed handles are lower-cased; the "@" shown before the field is not part of it. */
export function typedHandle(text: string): string {
  return text.toLowerCase();
}

/** The roles a Brivet may choose: every listed role but the Chief of Staff's, which only the chief keeps. */
export function offeredRoles(isChief: boolean): RoleTemplate[] {
  return ROLE_CATALOG.filter((role) => !role.singleton || (isChief && role.id === CHIEF_OF_STAFF_ROLE_ID));
}

/** Choosing a listed role also gives its title; the custom role keeps the title as typed. */
export function withRole(draft: IdentityDraft, roleId: string | null): IdentityDraft {
  const role = roleId === null ? undefined : roleById(roleId);
  return role ? { ...draft, roleId, title: role.title } : { ...draft, roleId: null };
}

/** The role a reporting suggestion comes from, when the chosen role has a listed parent. */
export function suggestedReportingRole(roleId: string | null): RoleTemplate | undefined {
  const parentId = roleId === null ? undefined : roleById(roleId)?.parentRoleId;
  return parentId === undefined ? undefined : roleById(parentId);
}
