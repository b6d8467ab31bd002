// Deleting a selection in batches the journal accepts, one after another.
import { errorMessage } from '../../../kit/errorMessage';

export const DELETION_BATCH_SIZE = 100;

export interface BatchOutcome {
  deleted: string[];
  /** The sentence to show when a batch failed. */
  error?: string;
}

/**
 * Deletes the ids in order, at most a hundred per call. A failure stops the
 * loop; nothing already deleted is rolled back. `proceed` is asked before
 * every batch after the first (a view that went away stops there).
 */
export async function deleteInBatches(
  ids: readonly string[],
  deleteBatch: (batch: string[]) => Promise<unknown>,
  onBatchDeleted: (batch: string[]) => void,
  proceed: () => boolean = () => true,
): Promise<BatchOutcome> {
  const deleted: string[] = [];
  for (let start = 0; start < ids.length; start += DELETION_BATCH_SIZE) {
    if (start > 0 && !proceed()) break;
    const batch = ids.slice(start, start + DELETION_BATCH_SIZE);
    try {
      await deleteBatch(batch);
    } catch (error) {
      const prefix = deleted.length > 0 ? `${deleted.length} messages deleted. ` : '';
      return { deleted, error: `${prefix}${errorMessage(error)}` };
    }
    deleted.push(...batch);
    onBatchDeleted(batch);
  }
  return { deleted };
}
