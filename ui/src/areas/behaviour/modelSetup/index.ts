// Getting models ready: the shared setup request behind `useModelSetup`, the
// soul picker's logic and setting drafts.
export { ModelSetupProvider, useModelSetup, useModelSetupDialog, type ModelSetup } from './ModelSetupProvider';
export { ModelSetupController, type ModelSetupState } from './modelSetup';
export { ModelSetupDialog } from './ModelSetupDialog';
export { KeyStatusChip } from './KeyStatusChip';
export { useProviderKeys, type ProviderKeys } from './useProviderKeys';
export { ModelDropdown, type ModelDropdownOption, type ModelDropdownProps } from './ModelDropdown';
export { SoulPicker, type SoulPickerProps } from './SoulPicker';
export { SoulChoiceDialog, type SoulChoiceDialogProps } from './SoulChoiceDialog';
export { keyProviders, readKeyStatus, secretButtonId, type KeyStatusView } from './keyStatus';
export { HUGGING_FACE_TASKS, searchHuggingFace, type HuggingFaceModel, type HuggingFaceTask } from './huggingFace';
export {
  HuggingFaceSearch,
  SEARCH_DELAY_MS,
  huggingFaceStatus,
  type HuggingFaceSearchState,
} from './huggingFaceSearch';
export {
  FEATHERLESS_KEYS_URL,
  HARNESS_GUIDES,
  modelRouting,
  offeredProviders,
  providerChoiceLabel,
  setupTitle,
  type HarnessId,
  type SetupRequest,
} from './setupTexts';
export {
  BROWSE_OPTION,
  LOCAL_RUNTIMES,
  PAGE_SIZE,
  catalogsToLoad,
  initialSource,
  localSoulLabel,
  providerFilter,
  soulAccessibleName,
  soulDialogView,
  soulDisplayValue,
  soulDropdownOptions,
  soulDropdownPick,
  type ProviderFilter,
  type SoulResult,
  type SoulSource,
} from './soulPicker';
export { SoulSelection } from './soulSelection';
export { useSettingDraft } from '../../../kit/useSettingDraft';
