export { ActionRegistry, actions, type Action, type ActionResult, type ActionsState } from './registry';
export {
  currentKeyPlatform,
  matchesShortcut,
  parseShortcut,
  shortcutLabel,
  type KeyCombination,
  type KeyPlatform,
} from './shortcuts';
export { useActionShortcuts, useActions, useRegisterAction, useRegisterActions, type ActionSpec } from './useActions';
