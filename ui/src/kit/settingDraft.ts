// A setting's draft beside its saved value. A save that lands, or a change
// from elsewhere, replaces the draft only when that loses no edit of the
// user's: an edit made while a save was running stays until it is saved too.

export interface SettingDraft<T> {
  /** The saved value as JSON text: values are compared by content. */
  savedKey: string;
  value: T;
  edited: boolean;
  saving: boolean;
}

const keyOf = (value: unknown): string => JSON.stringify(value) ?? '';

export function initialDraft<T>(saved: T, saving: boolean, initial: T): SettingDraft<T> {
  const savedKey = keyOf(saved);
  return { savedKey, value: initial, edited: keyOf(initial) !== savedKey, saving };
}

/** The draft once the saved value and the saving flag are what they are now; the same object when nothing changes. */
export function reconcileDraft<T>(draft: SettingDraft<T>, saved: T, saving: boolean): SettingDraft<T> {
  const savedKey = keyOf(saved);
  const draftKey = keyOf(draft.value);
  if (savedKey !== draft.savedKey) {
    const saveRan = saving || draft.saving;
    if (!draft.edited || (!saveRan && draftKey === draft.savedKey)) {
      return { savedKey, value: saved, edited: false, saving };
    }
    return { savedKey, value: draft.value, edited: draftKey !== savedKey, saving };
  }
  if (draft.edited && !saving && draftKey === savedKey) return { ...draft, edited: false, saving };
  return draft.saving === saving ? draft : { ...draft, saving };
}

/** The draft after the user sets it; it counts as edited once it differs from the saved value. */
export function editDraft<T>(draft: SettingDraft<T>, update: T | ((current: T) => T)): SettingDraft<T> {
  const value = typeof update === 'function' ? (update as (current: T) => T)(draft.value) : update;
  return { ...draft, value, edited: draft.edited || keyOf(value) !== draft.savedKey };
}
