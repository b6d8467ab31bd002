import { Button, Spinner } from '@heroui/react';
import type { Loaded } from './useLoad';

export interface LoadStatusProps {
  state: Loaded<unknown>;
  /** Read by assistive technology while nothing is shown yet. */
  loadingLabel?: string;
}

/**
 * What a view shows instead of its content: a spinner on a first load, and a
 * failure's sentence with "Try again". Nothing once there is content.
 */
export function LoadStatus({ state, loadingLabel = 'Loading…' }: LoadStatusProps) {
  if (state.status === 'loading' && state.value === undefined) {
    return (
      <div className="flex items-center justify-center p-6">
        <Spinner size="sm" aria-label={loadingLabel} />
      </div>
    );
  }
  if (state.status === 'failed') {
    return (
      <div
        role="alert"
        className="m-3 flex items-start gap-3 rounded-lg border border-danger-300 bg-danger-50 p-3 text-sm text-danger-700 dark:border-danger-400/40 dark:bg-danger-400/10 dark:text-danger-300"
      >
        <p className="flex-1">{state.error}</p>
        <Button size="sm" variant="flat" color="danger" onPress={state.retry}>
          Try again
        </Button>
      </div>
    );
  }
  return null;
}
