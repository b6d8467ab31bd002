import { useCallback, useEffect, useRef, type RefObject } from 'react';

/**
 * An answer sent from the task's card takes the card away with its focused
 * field: the composer that comes back in its place takes the next key, unless
 * the person went elsewhere meanwhile. Returns what the card calls once it
 * sent an answer.
 */
export function useComposerAfterAnswer(pendingAnswer: boolean, composerRef: RefObject<HTMLTextAreaElement | null>) {
  const composerAfterAnswer = useRef(false);
  useEffect(() => {
    if (pendingAnswer || !composerAfterAnswer.current) return;
    composerAfterAnswer.current = false;
    const now = document.activeElement;
    if (!now || now === document.body) composerRef.current?.focus();
  }, [pendingAnswer, composerRef]);
  return useCallback(() => {
    composerAfterAnswer.current = true;
  }, []);
}
