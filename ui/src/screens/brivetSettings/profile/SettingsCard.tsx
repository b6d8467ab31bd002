import { Button, Card, CardBody, CardHeader } from '@heroui/react';
import type { ReactNode } from 'react';
import type { Autosave } from '../../../kit/useAutosave';

export interface SettingsCardProps {
  id: string;
  title: string;
  description?: ReactNode;
  /** The autosave whose status the card shows; `statusText` replaces the status word. */
  autosave?: Autosave;
  statusText?: string;
  actions?: ReactNode;
  children?: ReactNode;
}

/** One card of a Brivet's page: its heading, what it is for, its save status and its controls. */
export function SettingsCard({ id, title, description, autosave, statusText, actions, children }: SettingsCardProps) {
  return (
    <Card as="section" id={id} aria-labelledby={`${id}-title`} shadow="none" className="border border-divider">
      <CardHeader className="flex flex-wrap items-start justify-between gap-3 px-5 pb-0 pt-4">
        <div className="min-w-0 flex-1">
          <h2 id={`${id}-title`} className="text-base font-semibold text-foreground">
            {title}
          </h2>
          {description && <p className="mt-1 text-sm text-default-500">{description}</p>}
        </div>
        <div className="flex items-center gap-2">
          {actions}
          {autosave && <SaveStatus id={`${id}-save-status`} autosave={autosave} statusText={statusText} />}
        </div>
      </CardHeader>
      <CardBody className="flex flex-col gap-4 px-5 pb-5 pt-4">{children}</CardBody>
    </Card>
  );
}

export interface SaveStatusProps {
  id: string;
  autosave: Autosave;
  statusText?: string;
}

/** "Saved", "Saving…", "Saving changes…" or "Could not save", with the failure and "Retry". */
export function SaveStatus({ id, autosave, statusText }: SaveStatusProps) {
  const failed = autosave.error !== '';
  return (
    <div className="flex flex-col items-end gap-1">
      <p
        id={id}
        role="status"
        className={`text-xs font-medium ${failed ? 'text-danger' : autosave.saving || autosave.dirty ? 'text-warning-600 dark:text-warning-400' : 'text-default-500'}`}
      >
        {statusText ?? autosave.status}
      </p>
      {failed && (
        <div role="alert" className="flex max-w-sm items-center gap-2 text-xs text-danger">
          <span id={`${id}-error`}>{autosave.error}</span>
          <Button size="sm" variant="flat" color="danger" onPress={() => void autosave.retry()}>
            Retry
          </Button>
        </div>
      )}
    </div>
  );
}
