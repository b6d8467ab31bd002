// The frames store's listing: the three frames the app offers and how a
// search narrows them.

export type FrameStoreEntryId = 'model-picker' | 'openrouter' | 'featherless';

export interface FrameStoreEntry {
  id: FrameStoreEntryId;
  description: string;
}

const MODEL_PICKER_DESCRIPTION =
  'Choose models for your souls and chief of staff with researched intelligence rankings.';

export const FRAME_STORE_ENTRIES: readonly FrameStoreEntry[] = [
  { id: 'model-picker', description: MODEL_PICKER_DESCRIPTION },
  { id: 'openrouter', description: 'Connect hosted souls with your OpenRouter account.' },
  { id: 'featherless', description: 'Browse open models and connect hosted souls with your Featherless account.' },
];

function searchText(entry: FrameStoreEntryId, frameName: string): string {
  switch (entry) {
    case 'model-picker':
      return `${frameName} brivet model picker ${MODEL_PICKER_DESCRIPTION}`.toLowerCase();
    case 'openrouter':
      return 'openrouter hosted models authentication api keys';
    case 'featherless':
      return 'featherless hosted models open source authentication api keys';
  }
}

/** The entries the query finds; the installed frame's name counts for the model picker. */
export function matchingFrameStoreEntries(query: string, frameName: string): FrameStoreEntry[] {
  const wanted = query.trim().toLowerCase();
  return FRAME_STORE_ENTRIES.filter((entry) => searchText(entry.id, frameName).includes(wanted));
}

export function frameStoreCountLabel(count: number): string {
  return count === 0 ? 'No frames found' : `${count} frames`;
}

export function frameStoreEmptyMessage(query: string): string {
  return `No frames match “${query}”. Try another search.`;
}

/** The element id of an entry's section on the frame settings page, which choosing its card focuses. */
export function frameSectionId(entry: FrameStoreEntryId): string {
  return `frame-settings-${entry}`;
}
