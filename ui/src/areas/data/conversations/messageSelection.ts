// Which messages a deletion names: all earlier ones, a number of recent ones,
// or a list of ids, read strictly.
import { isPlainObject } from '../journal/records';
import { exceedsCharacters } from '../../../kit/text';

export type MessageSelection = { all: true } | { count: number } | { messageIds: string[] };

const SELECTION_SHAPES = 'Choose all earlier messages, 1–100 recent messages, or 1–100 distinct message IDs.';

export function validateMessageSelection(selection: unknown): MessageSelection {
  if (!isPlainObject(selection)) throw new Error('Invalid message selection.');
  const keys = Object.keys(selection);
  if (keys.length === 1) {
    const { all, count, messageIds } = selection;
    if (keys[0] === 'all' && all === true) return { all: true };
    if (keys[0] === 'count' && Number.isInteger(count) && (count as number) >= 1 && (count as number) <= 100) {
      return { count: count as number };
    }
    if (
      keys[0] === 'messageIds' &&
      Array.isArray(messageIds) &&
      messageIds.length >= 1 &&
      messageIds.length <= 100 &&
      new Set(messageIds).size === messageIds.length &&
      messageIds.every((id) => typeof id === 'string' && id !== '' && id === id.trim() && !exceedsCharacters(id, 256))
    ) {
      return { messageIds: [...(messageIds as string[])] };
    }
  }
  throw new Error(SELECTION_SHAPES);
}
