import { Button, Modal, ModalBody, ModalContent, ModalFooter, ModalHeader } from '@heroui/react';
import { useEffect, useRef, useState } from 'react';
import type { RemoteWorkspaceProbe } from '../../../native/projectRecords';
import { RemoteWorkspaceResult } from './RemoteWorkspaceResult';
import { checkRemoteWorkspace, errorText } from './remoteWorkspace';

export interface RemoteConnectionCheckProps {
  id: string;
  host: string;
  path: string;
  disabled?: boolean;
}

/** A button that checks a granted SSH folder again and shows what it found. */
export function RemoteConnectionCheck({ id, host, path, disabled = false }: RemoteConnectionCheckProps) {
  const [open, setOpen] = useState(false);
  const [checking, setChecking] = useState(false);
  const [result, setResult] = useState<RemoteWorkspaceProbe>();
  const [error, setError] = useState<string>();
  const running = useRef(false);
  const shown = useRef(true);
  useEffect(() => {
    shown.current = true;
    return () => {
      shown.current = false;
    };
  }, []);

  const check = async () => {
    if (running.current) return;
    running.current = true;
    setChecking(true);
    try {
      const answer = await checkRemoteWorkspace(host, path);
      if (shown.current) {
        setResult(answer);
        setError(undefined);
      }
    } catch (failure) {
      if (shown.current) {
        setResult(undefined);
        setError(errorText(failure));
      }
    } finally {
      running.current = false;
      if (shown.current) setChecking(false);
    }
  };

  return (
    <>
      <Button
        id={`${id}-check`}
        size="sm"
        variant="light"
        isDisabled={disabled}
        onPress={() => {
          setOpen(true);
          void check();
        }}
      >
        Check connection
      </Button>
      <Modal
        isOpen={open}
        onClose={() => setOpen(false)}
        placement="center"
        size="lg"
        className="remote-workspace-modal"
      >
        <ModalContent>
          <ModalHeader>Remote workspace check</ModalHeader>
          <ModalBody className="gap-4">
            <code className="break-all font-mono text-sm text-foreground">{`${host}:${path}`}</code>
            {checking && (
              <p role="status" className="text-sm text-default-500">
                Checking the remote connection, repository and tools…
              </p>
            )}
            {result && <RemoteWorkspaceResult id={`${id}-result`} result={result} />}
            {error && (
              <p id={`${id}-error`} role="alert" className="remote-workspace-error text-sm text-danger">
                {error}
              </p>
            )}
          </ModalBody>
          <ModalFooter>
            <Button id={`${id}-close`} variant="flat" onPress={() => setOpen(false)}>
              Close
            </Button>
            <Button id={`${id}-retry`} color="primary" isLoading={checking} onPress={() => void check()}>
              Check again
            </Button>
          </ModalFooter>
        </ModalContent>
      </Modal>
    </>
  );
}
