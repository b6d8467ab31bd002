import { useCallback, useState } from 'react';
import { editDraft, initialDraft, reconcileDraft } from './settingDraft';

/**
 * An editable draft of a saved setting: it follows the saved value until the
 * user edits it, and keeps an edit that a save or another change would lose.
 */
export function useSettingDraft<T>(
  savedValue: T,
  saving = false,
  initial: T = savedValue,
): [T, (update: T | ((current: T) => T)) => void] {
  const [draft, setDraft] = useState(() => initialDraft(savedValue, saving, initial));
  const current = reconcileDraft(draft, savedValue, saving);
  if (current !== draft) setDraft(current);
  const setValue = useCallback(
    (update: T | ((value: T) => T)) => setDraft((previous) => editDraft(previous, update)),
    [],
  );
  return [current.value, setValue];
}
