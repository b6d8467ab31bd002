import { useCallback, useState } from 'react';
import { useSettingDraft } from '../../../kit/useSettingDraft';
import { queueBrivetSettingsSave } from '../../../areas/behaviour/brivet/brivetSettingsQueue';
import { useAutosave, type Autosave } from '../../../kit/useAutosave';

export interface BrivetAutosaveOptions<T> {
  brivetId: string;
  /** The value as saved in the Brivet. */
  saved: T;
  canManage: boolean;
  /** The settings change that stores a draft; nothing while the draft cannot be saved. */
  changes: (draft: T) => Record<string, unknown> | undefined;
  /** Saves that do not go through the settings record (the reporting line, Zeus mode). */
  save?: (draft: T) => Promise<unknown>;
}

export interface BrivetAutosave<T> {
  draft: T;
  /** Edits the draft; a choice saves at once, typing after a quiet half second. */
  edit: (update: T | ((current: T) => T), delayMs?: number) => void;
  autosave: Autosave;
}

/**
 * One control group of a Brivet's pages: a draft that follows the saved value
 * until edited, saved by itself through the Brivet's save queue.
 */
export function useBrivetAutosave<T>({
  brivetId,
  saved,
  canManage,
  changes,
  save,
}: BrivetAutosaveOptions<T>): BrivetAutosave<T> {
  const [saving, setSaving] = useState(false);
  const [delayMs, setDelayMs] = useState(0);
  const [draft, setDraft] = useSettingDraft(saved, saving);
  const change = canManage ? changes(draft) : undefined;
  const autosave = useAutosave({
    value: draft,
    savedValue: saved,
    enabled: change !== undefined && Object.keys(change).length > 0,
    delayMs,
    save: async (value) => {
      setSaving(true);
      try {
        if (save) await save(value);
        else await queueBrivetSettingsSave(brivetId, changes(value) ?? {});
      } finally {
        setSaving(false);
      }
    },
  });
  const edit = useCallback(
    (update: T | ((current: T) => T), nextDelay = 0) => {
      setDelayMs(nextDelay);
      setDraft(update);
    },
    [setDraft],
  );
  return { draft, edit, autosave };
}
