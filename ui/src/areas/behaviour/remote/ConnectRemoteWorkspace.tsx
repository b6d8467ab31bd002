import { Button, Input, Modal, ModalBody, ModalContent, ModalFooter, ModalHeader } from '@heroui/react';
import { useEffect, useRef, useState } from 'react';
import { LuServer } from 'react-icons/lu';
import type { RemoteWorkspaceProbe } from '../../../native/projectRecords';
import { RemoteWorkspaceResult } from './RemoteWorkspaceResult';
import { checkRemoteWorkspace, errorText, remoteWorkspaceKey, remoteWorkspaceProblems } from './remoteWorkspace';

export interface ConnectRemoteWorkspaceProps {
  id: string;
  disabled?: boolean;
  /** Grants the probed host and the repository's canonical path; a rejection is shown in the dialog. */
  onGrant: (folder: { host: string; path: string }) => Promise<void>;
}

/** A button and its dialog: check an SSH host and folder, then grant the folder. */
export function ConnectRemoteWorkspace({ id, disabled = false, onGrant }: ConnectRemoteWorkspaceProps) {
  const [open, setOpen] = useState(false);
  const [host, setHost] = useState('');
  const [path, setPath] = useState('');
  const [probe, setProbe] = useState<{ key: string; result: RemoteWorkspaceProbe }>();
  const [checking, setChecking] = useState(false);
  const [granting, setGranting] = useState(false);
  const [error, setError] = useState<string>();
  // Outside the rendering state: a second press must see the first at once.
  const busy = useRef(false);
  const shown = useRef(true);
  useEffect(() => {
    shown.current = true;
    return () => {
      shown.current = false;
    };
  }, []);

  const key = remoteWorkspaceKey(host, path);
  // The input as the last edit left it, read when a slow check answers.
  const input = useRef({ host: '', path: '' });
  const result = probe?.key === key ? probe.result : undefined;
  const problems = remoteWorkspaceProblems(host, path);
  const hasProblem = problems.host !== undefined || problems.path !== undefined;
  const canGrant = path.trim() !== '' && !!result?.canonicalPath && !!result.gitRoot && !hasProblem;

  const edit = (field: 'host' | 'path', value: string) => {
    input.current = { ...input.current, [field]: value };
    (field === 'host' ? setHost : setPath)(value);
    setProbe(undefined);
    setError(undefined);
  };

  const check = async () => {
    if (disabled || busy.current || hasProblem) return;
    busy.current = true;
    setChecking(true);
    setProbe(undefined);
    setError(undefined);
    const asked = key;
    try {
      const answer = await checkRemoteWorkspace(host, path);
      if (shown.current && remoteWorkspaceKey(input.current.host, input.current.path) === asked)
        setProbe({ key: asked, result: answer });
    } catch (failure) {
      if (shown.current && remoteWorkspaceKey(input.current.host, input.current.path) === asked)
        setError(errorText(failure));
    } finally {
      busy.current = false;
      if (shown.current) setChecking(false);
    }
  };

  const grant = async () => {
    if (disabled || busy.current || !canGrant || !result?.canonicalPath) return;
    busy.current = true;
    setGranting(true);
    setError(undefined);
    try {
      await onGrant({ host: result.host, path: result.canonicalPath });
      if (shown.current) {
        setOpen(false);
        input.current = { ...input.current, path: '' };
        setPath('');
        setProbe(undefined);
      }
    } catch (failure) {
      if (shown.current) setError(errorText(failure));
    } finally {
      busy.current = false;
      if (shown.current) setGranting(false);
    }
  };

  const close = () => {
    if (!granting) setOpen(false);
  };

  return (
    <>
      <Button
        id={`${id}-open`}
        variant="flat"
        startContent={<LuServer aria-hidden className="size-4" />}
        isDisabled={disabled}
        onPress={() => setOpen(true)}
      >
        Connect remote workspace…
      </Button>
      <Modal
        isOpen={open}
        onClose={close}
        isDismissable={!granting}
        isKeyboardDismissDisabled={granting}
        placement="center"
        size="lg"
        className="remote-workspace-modal"
      >
        <ModalContent>
          <form
            onSubmit={(event) => {
              event.preventDefault();
              void check();
            }}
          >
            <ModalHeader>Connect remote workspace</ModalHeader>
            <ModalBody className="gap-4">
              <p className="text-sm text-default-500">
                Use a host already configured for SSH on this computer. Check its tools, then validate the repository
                folder to grant access.
              </p>
              <div className="remote-workspace-fields flex flex-col gap-4">
                <Input
                  id={`${id}-host`}
                  autoFocus
                  label="SSH host alias"
                  labelPlacement="outside"
                  placeholder="devbox"
                  maxLength={128}
                  value={host}
                  onValueChange={(value) => edit('host', value)}
                  description="The alias supplies the remote user, port and key from your SSH config."
                  isInvalid={host.trim() !== '' && problems.host !== undefined}
                  errorMessage={problems.host}
                />
                <Input
                  id={`${id}-path`}
                  label="Repository path"
                  labelPlacement="outside"
                  placeholder="/home/you/project"
                  value={path}
                  onValueChange={(value) => edit('path', value)}
                  description="Use an absolute path on the remote host. Leave blank to check only the connection and tools."
                  isInvalid={problems.path !== undefined}
                  errorMessage={problems.path}
                />
              </div>
              <div>
                <Button
                  id={`${id}-check`}
                  type="submit"
                  variant="flat"
                  isDisabled={disabled || hasProblem || granting}
                  isLoading={checking}
                >
                  {path.trim() !== '' ? 'Check workspace' : 'Check connection'}
                </Button>
              </div>
              {result && <RemoteWorkspaceResult id={`${id}-result`} result={result} />}
              {result && path.trim() === '' && (
                <p id={`${id}-path-needed`} className="text-sm text-default-600">
                  Enter the repository path and check the workspace before granting access.
                </p>
              )}
            </ModalBody>
            <ModalFooter className="remote-workspace-footer flex-wrap items-center">
              {error && (
                <p id={`${id}-error`} role="alert" className="remote-workspace-error mr-auto text-sm text-danger">
                  {error}
                </p>
              )}
              <Button id={`${id}-cancel`} variant="flat" isDisabled={granting} onPress={close}>
                Cancel
              </Button>
              <Button
                id={`${id}-grant`}
                color="primary"
                isDisabled={disabled || !canGrant || checking}
                isLoading={granting}
                onPress={() => void grant()}
              >
                Grant remote workspace
              </Button>
            </ModalFooter>
          </form>
        </ModalContent>
      </Modal>
    </>
  );
}
