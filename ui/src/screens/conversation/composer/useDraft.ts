import { useCallback, useRef, useState } from 'react';
import { readDraft, writeDraft } from './draftStorage';

/** The draft of one conversation, written to storage on every change. */
export function useDraft(key: string) {
  const [draft, setDraftState] = useState(() => readDraft(key));
  const [unsaved, setUnsaved] = useState(false);
  const latest = useRef(draft);

  const setDraft = useCallback(
    (next: string) => {
      latest.current = next;
      setDraftState(next);
      setUnsaved(!writeDraft(key, next));
    },
    [key],
  );
  return { draft, setDraft, unsaved, latest };
}
