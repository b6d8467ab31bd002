import { noteChange, onChange } from './workspaceStore';

/** Calls the listener after every successful settings save of a Brivet; returns the function that stops it. */
export function subscribeBrivetSettings(listener: () => void): () => void {
  return onChange('brivetSettings', listener);
}

/** Called by the save paths once a Brivet's settings are committed; a loaded workspace loads again. */
export function notifyBrivetSettingsSaved(): void {
  noteChange('brivetSettings');
}
