export { ActionRegistry, type Action, type ActionResult, type ActionsState } from '../../kit/actions/registry';
export {
  currentKeyPlatform,
  matchesShortcut,
  parseShortcut,
  shortcutLabel,
  type KeyCombination,
  type KeyPlatform,
} from '../../kit/actions/shortcuts';
export {
  actions,
  canCreateBrivet,
  CREATE_BRIVET_ACTION,
  shellActivity,
  type ShellActionContext,
} from './windowActions';
export {
  useActionShortcuts,
  useActions,
  useRegisterAction,
  useRegisterActions,
  useWindowAction,
  type ActionSpec,
  useShellItemActions,
} from './useActions';
export {
  canOpenConversation,
  canToggleChiefPanel,
  CHIEF_PANEL_ACTION,
  DELETE_CHANNEL_ACTION,
  OPEN_DIRECT_MESSAGE_ACTION,
  sampleMemberNote,
  type DirectMessageTarget,
  type ShellItemAction,
  type ShellItemContext,
} from './operationActions';
