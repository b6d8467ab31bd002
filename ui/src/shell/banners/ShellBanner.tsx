import { Button } from '@heroui/react';
import { LuCircleAlert, LuX } from 'react-icons/lu';

export interface ShellBannerProps {
  id?: string;
  message: string;
  onDismiss?: () => void;
}

/** A failure the person should read, above the current view. */
export function ShellBanner({ id, message, onDismiss }: ShellBannerProps) {
  return (
    <div
      id={id}
      role="alert"
      className="mx-4 mt-3 flex items-start gap-3 rounded-xl border border-danger-200 bg-danger-50 px-4 py-3 text-sm text-danger-700 dark:border-danger-500/30 dark:bg-danger-500/10 dark:text-danger-400"
    >
      <LuCircleAlert aria-hidden className="mt-0.5 size-4 shrink-0" />
      <p className="min-w-0 flex-1 break-words">{message}</p>
      {onDismiss && (
        <Button
          isIconOnly
          size="sm"
          variant="light"
          color="danger"
          aria-label="Dismiss"
          className="-my-1 -mr-2 h-7 w-7 min-w-7"
          onPress={onDismiss}
        >
          <LuX aria-hidden className="size-4" />
        </Button>
      )}
    </div>
  );
}
