// The workspace module. Other areas load it lazily and use these names.
export * from './types';
export { CONVERSATION_STYLE } from './conversationStyle';
export { HIDDEN_SEARCH_IDS, SEED_SAMPLE_MEMBER_IDS, SEED_WORKSPACE } from './seed';
export {
  DEFAULT_API_ORIGIN,
  loadWorkspace,
  readStoredWorkspace,
  runWorkspaceMutation,
  saveWorkspace,
  saveWorkspaceQuietly,
} from './store';
export { apiSourceLabel, chatScope, localWorkspaceScope, sameScope } from './scope';
export {
  DM_INDEX_KEY_PREFIX,
  directMessageIndexKey,
  isHiddenSeedDirectMessage,
  readDirectMessageIndex,
} from './dmIndex';
export { deriveSnapshot } from './snapshot';
export {
  ensureChiefOfStaff,
  getLocalWorkspaceSnapshot,
  getWorkspaceSnapshot,
  storeSavedBrivet,
  syncWorkspace,
} from './sync';
export {
  canManageChannel,
  canRemoveChannelMember,
  canViewConversation,
  findChiefOfStaff,
  isConversationMember,
  isHierarchicalManager,
  managementChain,
  validateBrivetReportingLine,
  validateReportingLine,
  workspaceModeratorIds,
} from './rules';
export {
  HERE_MENTION,
  PROJECT_MENTION,
  brivetHandleError,
  mentionedNonMembers,
  mentionsHere,
  reservedNameError,
  uniqueHandle,
} from './mentions';
export { DEFAULT_BRIVET_NAMES, pickDefaultName } from './names';
export { rankWorkspaceSearch, type WorkspaceSearchResult } from './search';
export { formatMemberCount } from './members';
export { addChannel, createChannel, deleteChannel, inviteToChannel, removeChannelMember } from './channels';
export {
  createDirectMessageThread,
  openBrivetDirectMessage,
  openDirectMessage,
  openOrganizationChartThread,
  renameDirectMessageThread,
} from './directMessages';
export { appointChiefOfStaff, setBrivetZeusMode, setWorkspaceModerator } from './appointments';
export { setBrivetManager } from './reportingLine';
export { getConversationMessages, importLegacyHistory } from './history';
export { markConversationRead, showConversationRead } from './conversationReads';
export { noteSavedMessage, showingConversation } from './unreadCounts';
export { notifyBrivetSettingsSaved, subscribeBrivetSettings } from './settingsListeners';
export {
  noteChange,
  onChange,
  workspaceStore,
  type ReportedPreview,
  type WorkspaceChanges,
  type WorkspaceState,
  type WorkspaceStatus,
} from './workspaceStore';
export { refreshWorkspace, showStoredWorkspace } from './liveWorkspace';
export { useWorkspace } from './useWorkspace';
export {
  chartPage,
  classifyMove,
  createOrganizationGroup,
  isOrganizationToolRequest,
  layoutChart,
  reparentOrganizationNode,
  runOrganizationTool,
  validateOrganizationToolRequest,
} from './orgchart';
