import { Button, Progress } from '@heroui/react';
import { LuHardDrive } from 'react-icons/lu';
import type { ImportProgress } from '../../areas/data/workspace/history';

export interface ConversationNoticesProps {
  managerView: boolean;
  privacyDismissed: boolean;
  onDismissPrivacy: () => void;
  importing: boolean;
  /** How far the running import has come, once it knows how much there is. */
  importProgress?: ImportProgress;
  /** What the last import found, when it found nothing to bring in. */
  importNote?: string;
  importDisabled: boolean;
  onImport: () => void;
}

/** The notices above the messages: manager view, and where history lives. */
export function ConversationNotices(props: ConversationNoticesProps) {
  const { managerView, privacyDismissed, onDismissPrivacy, importing, importProgress, importNote } = props;
  const { importDisabled, onImport } = props;
  return (
    <div className="mx-auto flex w-full max-w-4xl shrink-0 flex-col gap-2 px-6 pb-2 pt-3 empty:hidden">
      {managerView && (
        <p role="note" className="rounded-medium bg-warning-50 px-3 py-2 text-sm text-warning-700">
          Manager view · You can read this report’s DM. You are not a participant.
        </p>
      )}
      {!privacyDismissed && (
        <section
          aria-label="Local history · Cloud sync off"
          className="flex gap-3 rounded-large border border-divider bg-default-50 px-4 py-3 text-sm"
        >
          <LuHardDrive aria-hidden className="mt-0.5 size-4 shrink-0 text-default-500" />
          <div className="flex min-w-0 flex-1 flex-col gap-1">
            <h2 className="font-semibold text-foreground">Local history · Cloud sync off</h2>
            <p className="text-default-600">
              Every member Brivet evaluates new channel messages and DMs using its own model and context limit, even
              when it stays silent. Hosted models receive that context through the selected OpenRouter or Featherless
              provider; local models use your configured server. History is not synced to Brivet’s servers.
            </p>
            <p className="text-default-600">
              Messages are local to this device, not delivered to other people. Pro or self-hosted history sync is not
              configured.
            </p>
            <div className="mt-1 flex gap-2">
              <Button size="sm" variant="flat" isDisabled={importDisabled} isLoading={importing} onPress={onImport}>
                {importing ? 'Importing…' : 'Import older server history'}
              </Button>
              <Button size="sm" variant="light" onPress={onDismissPrivacy}>
                Dismiss
              </Button>
            </div>
            {importing && importProgress && importProgress.total > 0 && (
              <Progress
                size="sm"
                aria-label="Importing older server history"
                label={`Imported ${importProgress.saved.toLocaleString('en')} of ${importProgress.total.toLocaleString('en')} older messages`}
                value={importProgress.saved}
                maxValue={importProgress.total}
                classNames={{ label: 'text-xs text-default-500' }}
                className="max-w-md"
              />
            )}
            {importNote && (
              <p role="status" className="text-xs text-default-500">
                {importNote}
              </p>
            )}
          </div>
        </section>
      )}
    </div>
  );
}
