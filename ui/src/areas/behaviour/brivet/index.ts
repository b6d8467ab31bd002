// The Brivet area: a Brivet's settings record and its checks, the role
// catalog, changing settings in conversation, and the write paths of a
// Brivet's configuration (also exported by the workspace module).
export { EDITABLE_SETTINGS_GUIDE } from './editableSettingsGuide';
export {
  CHIEF_OF_STAFF_ROLE_ID,
  ROLE_CATALOG,
  ROLE_DEPARTMENTS,
  roleAncestors,
  roleById,
  roleMatchesSearch,
  rolesByDepartment,
  type RoleDepartment,
  type RoleTemplate,
} from './roleCatalog';
export { validateBrivetSettings, withSettings, type BrivetSettings } from './settingsValidation';
export { FULL_ACCESS_OWNER_ONLY, USAGE_SCRIPT_OWNER_ONLY, checkModelProposedSettings } from './modelProposedSettings';
export {
  claimsExtroversionChange,
  managerSettingsInstructions,
  parseSettingsAction,
  type SettingsAction,
} from './settingsChat';
export type { AgentConfigurationOptions } from './agentConfiguration';
export type { AgentConfigurationResult } from './agentConfigurationSave';
export type { ConfigurationServices, ProjectAssignment, ProjectAssignments } from './configurationServices';
export * from './configurationSaves';
