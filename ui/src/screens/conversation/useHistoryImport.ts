import { useState } from 'react';
import type { BrivetChatSession } from '../../areas/behaviour/engine/session';
import { importLegacyHistory, type ImportProgress } from '../../areas/data/workspace/history';
import { currentSnapshot } from '../../areas/data/workspace/useWorkspace';

export const NO_OLDER_HISTORY = 'No older history to import.';

/**
 * Importing the conversation's history from before the local journal. When
 * it brings older messages, `onImported` gets the first of them; otherwise
 * the note says there was none.
 */
export function useHistoryImport(
  session: BrivetChatSession,
  conversationId: string,
  blocked: boolean,
  onImported: (firstMessageId: string) => void,
) {
  const [importing, setImporting] = useState(false);
  const [importNote, setImportNote] = useState<string>();
  const [importProgress, setImportProgress] = useState<ImportProgress>();

  const importHistory = () => {
    if (importing || blocked) return;
    setImporting(true);
    setImportNote(undefined);
    setImportProgress(undefined);
    const before = new Set(session.snapshot().messages.map((message) => message.id));
    session
      .importHistory(() => {
        const whole = currentSnapshot();
        return whole
          ? importLegacyHistory(whole, conversationId, setImportProgress)
          : Promise.reject(new Error('The workspace is not loaded.'));
      })
      .then(() => {
        const first = session.snapshot().messages.find((message) => !before.has(message.id));
        if (first) onImported(first.id);
        else setImportNote(NO_OLDER_HISTORY);
      })
      .catch(() => undefined) // shown by the session
      .finally(() => {
        setImporting(false);
        setImportProgress(undefined);
      });
  };
  return { importing, importNote, importProgress, importHistory };
}
