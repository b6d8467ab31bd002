import { Button, Modal, ModalBody, ModalContent, ModalFooter, ModalHeader, Spinner } from '@heroui/react';
import { useEffect, useRef, useState } from 'react';
import type { BrivetVersion } from '../../../areas/data/versions';
import { errorMessage } from '../../../kit/errorMessage';
import type { Loaded } from '../../../kit/load/useLoad';
import { versionTime, versionTitle } from './versionList';

export interface VersionsDialogProps {
  isOpen: boolean;
  onClose: () => void;
  history: Loaded<BrivetVersion[]>;
  canManage: boolean;
  /** Commits the chosen version again; rejects with the sentence to show. */
  onRollback: (commit: string) => Promise<void>;
}

/** "Configuration versions": the Brivet's commits, newest first, each older one restorable. */
export function VersionsDialog({ isOpen, onClose, history, canManage, onRollback }: VersionsDialogProps) {
  const [chosen, setChosen] = useState<BrivetVersion | undefined>();
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  // Switching between the list and the confirmation removes the button that
  // had the focus; the focus stays inside the dialog, so Escape still closes it.
  const confirmCancel = useRef<HTMLButtonElement>(null);
  const listHeading = useRef<HTMLElement>(null);
  const confirming = useRef(false);
  useEffect(() => {
    if (!isOpen) {
      confirming.current = false;
      return;
    }
    if (chosen) confirmCancel.current?.focus();
    else if (confirming.current) listHeading.current?.focus();
    confirming.current = chosen !== undefined;
  }, [chosen, isOpen]);
  const close = () => {
    setChosen(undefined);
    setError('');
    onClose();
  };
  const rollback = async (entry: BrivetVersion) => {
    setBusy(true);
    setError('');
    try {
      await onRollback(entry.commit);
      setChosen(undefined);
    } catch (failure) {
      setError(errorMessage(failure));
    } finally {
      setBusy(false);
    }
  };
  return (
    <Modal isOpen={isOpen} onClose={close} size="lg" scrollBehavior="inside">
      <ModalContent>
        {chosen ? (
          <>
            <ModalHeader>Rollback to this version?</ModalHeader>
            <ModalBody>
              <p className="text-sm text-default-600">{versionTitle(chosen)}</p>
              <p className="text-xs text-default-500">{versionTime(chosen)}</p>
              {error && (
                <p role="alert" className="text-sm text-danger">
                  {error}
                </p>
              )}
            </ModalBody>
            <ModalFooter>
              <Button ref={confirmCancel} variant="flat" onPress={() => setChosen(undefined)} isDisabled={busy}>
                Cancel
              </Button>
              <Button color="danger" isLoading={busy} onPress={() => void rollback(chosen)}>
                Rollback
              </Button>
            </ModalFooter>
          </>
        ) : (
          <>
            <ModalHeader ref={listHeading} tabIndex={-1} className="outline-none">
              Configuration versions
            </ModalHeader>
            <ModalBody className="pb-6">
              {history.status === 'loading' && history.value === undefined && (
                <p className="flex items-center gap-2 text-sm text-default-500">
                  <Spinner size="sm" /> Loading versions…
                </p>
              )}
              {history.status === 'failed' && (
                <div role="alert" className="flex items-center gap-3 text-sm text-danger">
                  <p className="flex-1">{history.error}</p>
                  <Button size="sm" variant="flat" color="danger" onPress={history.retry}>
                    Try again
                  </Button>
                </div>
              )}
              {history.value?.length === 0 && <p className="text-sm text-default-500">No saved versions yet.</p>}
              <ol id="brivet-versions" className="flex flex-col divide-y divide-divider">
                {history.value?.map((entry, index) => (
                  <li key={entry.commit} className="flex items-center gap-3 py-2.5" data-version={entry.version}>
                    <div className="min-w-0 flex-1">
                      <p className="truncate text-sm font-medium text-foreground">{versionTitle(entry)}</p>
                      <p className="text-xs text-default-500">
                        {versionTime(entry)}
                        {index === 0 ? ' · Current' : ''}
                      </p>
                    </div>
                    {index > 0 && canManage && (
                      <Button size="sm" variant="flat" onPress={() => setChosen(entry)}>
                        Select
                      </Button>
                    )}
                  </li>
                ))}
              </ol>
            </ModalBody>
          </>
        )}
      </ModalContent>
    </Modal>
  );
}
