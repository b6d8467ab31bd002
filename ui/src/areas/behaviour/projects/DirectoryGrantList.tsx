import { Button } from '@heroui/react';
import { LuFolder, LuServer, LuX } from 'react-icons/lu';
import type { ProjectDirectory } from '../../../native/projectRecords';
import { RemoteConnectionCheck } from '../remote/RemoteConnectionCheck';
import { directoryLabel } from './projectLabels';

export interface DirectoryGrantListProps {
  prefix: string;
  directories: readonly ProjectDirectory[];
  busy: boolean;
  /** Present when the list allows removal. */
  onRevoke?: (directoryId: string) => void;
}

/** Granted folders, local or remote, with their revoke buttons. */
export function DirectoryGrantList({ prefix, directories, busy, onRevoke }: DirectoryGrantListProps) {
  if (directories.length === 0) {
    return (
      <p id={`${prefix}-directories`} className="text-sm text-default-500">
        No directories granted.
      </p>
    );
  }
  return (
    <ul
      id={`${prefix}-directories`}
      className="flex flex-col divide-y divide-divider rounded-medium border border-divider"
    >
      {directories.map((directory) => {
        const label = directoryLabel(directory);
        return (
          <li
            key={directory.id}
            id={`${prefix}-directory-${directory.id}`}
            className="flex items-center gap-3 px-3 py-2"
          >
            {directory.sshHost ? (
              <LuServer aria-hidden className="size-4 shrink-0 text-default-500" />
            ) : (
              <LuFolder aria-hidden className="size-4 shrink-0 text-default-500" />
            )}
            <span className="min-w-0 flex-1">
              <span className="block truncate font-mono text-sm">{label}</span>
              <span className="block text-xs text-default-500">
                {directory.sshHost ? 'Remote SSH workspace' : 'Local folder'}
              </span>
            </span>
            {directory.sshHost && (
              <RemoteConnectionCheck
                id={`${prefix}-ssh-${directory.id}`}
                host={directory.sshHost}
                path={directory.path}
                disabled={busy}
              />
            )}
            {onRevoke && (
              <Button
                id={`${prefix}-revoke-${directory.id}`}
                isIconOnly
                size="sm"
                variant="light"
                aria-label={`Revoke directory ${label}`}
                isDisabled={busy}
                onPress={() => onRevoke(directory.id)}
              >
                <LuX aria-hidden className="size-4" />
              </Button>
            )}
          </li>
        );
      })}
    </ul>
  );
}
