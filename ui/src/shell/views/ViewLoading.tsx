import { Spinner } from '@heroui/react';

/** What a view shows while its code loads, the first time it is opened. */
export function ViewLoading() {
  return (
    <div className="flex flex-1 items-center justify-center p-8">
      <Spinner size="sm" aria-label="Loading" />
    </div>
  );
}
