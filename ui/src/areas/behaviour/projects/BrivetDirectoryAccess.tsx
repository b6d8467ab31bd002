import { Button, Card, CardBody, Select, SelectItem } from '@heroui/react';
import { LuFolderPlus } from 'react-icons/lu';
import { ConnectRemoteWorkspace } from '../remote/ConnectRemoteWorkspace';
import { DirectoryGrantList } from './DirectoryGrantList';
import { ProjectsStatus } from './ProjectsStatus';
import type { UseProjectsResult } from './useProjects';
import { useShellProjects } from './useShellProjects';
import { DEFAULT_WORKING_DIRECTORY, workingDirectoryChoice } from './workingDirectoryOptions';

export interface BrivetDirectoryAccessProps {
  workspace: UseProjectsResult;
  brivetId: string;
  canManage: boolean;
}

/** A Brivet's own folder grants, those of its projects, and the folder its coding tools work in. */
export function BrivetDirectoryAccess({ workspace, brivetId, canManage }: BrivetDirectoryAccessProps) {
  const { data, ready, busy, change } = workspace;
  const disabled = busy || !ready || !canManage;
  const owner = { kind: 'brivet', id: brivetId } as const;
  const own = data.brivets[brivetId]?.directories ?? [];
  const assigned = data.projects.filter((project) => project.brivetIds.includes(brivetId));
  const choice = workingDirectoryChoice(data, brivetId);

  return (
    <section
      id="brivet-directory-access"
      aria-labelledby="brivet-directory-access-title"
      className="flex flex-col gap-3"
    >
      <div>
        <h2 id="brivet-directory-access-title" className="text-base font-semibold text-foreground">
          Directory access
        </h2>
        <p className="mt-1 text-sm text-default-500">
          Codex and Claude run in the selected local folder or remote SSH workspace with each tool’s saved access level.
          The default is this Brivet’s persistent local workspace. Replies may share findings in the requesting
          conversation.
        </p>
      </div>
      <ProjectsStatus workspace={workspace} prefix="brivet-directories" />
      {ready && (
        <>
          <DirectoryGrantList
            prefix="brivet"
            directories={own}
            busy={disabled}
            {...(canManage
              ? { onRevoke: (directoryId: string) => void change({ kind: 'removeDirectory', owner, directoryId }) }
              : {})}
          />
          <div className="flex flex-wrap items-center gap-2">
            <Button
              id="brivet-grant-directory"
              variant="flat"
              startContent={<LuFolderPlus aria-hidden className="size-4" />}
              isDisabled={disabled}
              onPress={() => void change({ kind: 'addDirectory', owner })}
            >
              Grant local folder…
            </Button>
            <ConnectRemoteWorkspace
              id="brivet-remote-workspace"
              disabled={disabled}
              onGrant={async ({ host, path }) => {
                await change({ kind: 'addRemoteDirectory', owner, host, path }, { throwOnError: true });
              }}
            />
          </div>
          {assigned.length > 0 && (
            <div id="brivet-assigned-projects" className="flex flex-col gap-3">
              {assigned.map((project) => (
                <div key={project.id} className="flex flex-col gap-2">
                  <p className="text-sm font-medium text-foreground">{`From ${project.name}`}</p>
                  <DirectoryGrantList
                    prefix={`brivet-project-${project.id}`}
                    directories={project.directories}
                    busy={disabled}
                  />
                </div>
              ))}
            </div>
          )}
        </>
      )}
      <Select
        id="brivet-working-directory"
        label="Tool working directory"
        description="Changes save automatically. Remote workspaces use the tools and sign-in on that host."
        disallowEmptySelection
        // Not turned off while a change saves: the closing list hands the
        // focus back to the field, and a disabled field would drop it.
        isDisabled={!ready || !canManage}
        selectedKeys={[choice.selected]}
        disabledKeys={choice.unavailable ? [choice.selected] : []}
        isInvalid={choice.unavailable}
        errorMessage="The selected directory was revoked or is no longer assigned. Choose another workspace."
        onSelectionChange={(keys) => {
          const key = Array.from(keys)[0];
          if (typeof key !== 'string' || key === choice.selected) return;
          void change({
            kind: 'setWorkingDirectory',
            brivetId,
            directoryId: key === DEFAULT_WORKING_DIRECTORY ? null : key,
          });
        }}
      >
        {choice.options.map((option) => (
          <SelectItem key={option.key}>{option.label}</SelectItem>
        ))}
      </Select>
    </section>
  );
}

/** The section as a card of the Brivet's page, on the shell's live project store. */
export function BrivetDirectoryAccessCard({ brivetId, canManage }: { brivetId: string; canManage: boolean }) {
  const { workspace } = useShellProjects();
  return (
    <Card shadow="none" className="border border-divider">
      <CardBody className="px-5 py-4">
        <BrivetDirectoryAccess workspace={workspace} brivetId={brivetId} canManage={canManage} />
      </CardBody>
    </Card>
  );
}
