import { useDeferredValue } from 'react';
import type { LocalChatMessage } from '../../areas/data/journal/records';

/** Messages arriving by the hundred, or the newest message's body growing by pages of text. */
const LARGE_CHANGE_MESSAGES = 100;
const LARGE_CHANGE_CHARACTERS = 16 * 1024;

export function largeChange(shown: readonly LocalChatMessage[], next: readonly LocalChatMessage[]): boolean {
  if (shown === next) return false;
  if (next.length - shown.length >= LARGE_CHANGE_MESSAGES) return true;
  const before = shown.at(-1);
  const after = next.at(-1);
  return (
    before !== undefined &&
    after !== undefined &&
    before.id === after.id &&
    after.body.length - before.body.length >= LARGE_CHANGE_CHARACTERS
  );
}

/**
 * The session's messages as drawn. A large change (a channel's history
 * arriving, a long reply finishing) is drawn in a render of its own, which
 * the page cuts into slices between frames and input, so it never holds the
 * window for the whole drawing. A message added, changed or removed otherwise
 * shows at once. `catchingUp` while the large change waits.
 */
export function useShownMessages(messages: readonly LocalChatMessage[]) {
  const deferred = useDeferredValue(messages);
  const shown = largeChange(deferred, messages) ? deferred : messages;
  return { shownMessages: shown, catchingUp: shown !== messages };
}
