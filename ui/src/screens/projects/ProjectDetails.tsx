import { Button, Checkbox } from '@heroui/react';
import { memo, useCallback, useState, type KeyboardEvent, type ReactNode } from 'react';
import { LuFolderPlus, LuTrash2 } from 'react-icons/lu';
import type { Project, ProjectChange, ProjectProvider, SessionLink } from '../../native/projectRecords';
import type { BrivetConfiguration } from '../../areas/data/workspace/types';
import { ConnectRemoteWorkspace } from '../../areas/behaviour/remote/ConnectRemoteWorkspace';
import { DirectoryGrantList } from '../../areas/behaviour/projects/DirectoryGrantList';
import { keepingFocus, useFocusAfterRender, type FocusFallback } from '../../areas/behaviour/projects/focusKeeper';
import { afterSave, PROVIDER_LABELS, PROVIDERS } from '../../areas/behaviour/projects/projectLabels';
import { SessionLinkIcons } from './rowIcons';
import { SelectField } from './SelectField';
import { SessionLinkRow } from './SessionLinkRow';
import { TextField } from './TextField';
import type { UseProjectsResult } from '../../areas/behaviour/projects/useProjects';

const PROVIDER_OPTIONS = PROVIDERS.map((key) => ({ key, label: PROVIDER_LABELS[key] }));

const FOCUS_AFTER: Partial<Record<ProjectChange['kind'], FocusFallback>> = {
  update: 'project-name',
  addLink: 'project-link-title',
  removeLink: 'project-link-title',
  removeDirectory: 'project-grant-directory',
  delete: () =>
    document.querySelector('#project-list [aria-current="true"]') ?? document.getElementById('create-project'),
};

function Section({ id, title, note, children }: { id: string; title: string; note?: string; children: ReactNode }) {
  return (
    <section id={id} aria-labelledby={`${id}-title`} className="flex flex-col gap-3">
      <div>
        <h2 id={`${id}-title`} className="text-base font-semibold text-foreground">
          {title}
        </h2>
        {note && <p className="mt-0.5 text-sm text-default-500">{note}</p>}
      </div>
      {children}
    </section>
  );
}

interface SessionLinkListProps {
  projectId: string;
  links: readonly SessionLink[];
  busy: boolean;
  reveal: UseProjectsResult['reveal'];
  change: UseProjectsResult['change'];
}

// Kept apart so typing in the project's fields leaves its rows alone.
const SessionLinkList = memo(function SessionLinkList({
  projectId,
  links,
  busy,
  reveal,
  change,
}: SessionLinkListProps) {
  if (links.length === 0) return null;
  return (
    <>
      <SessionLinkIcons />
      <ul
        id="project-session-list"
        className="flex flex-col divide-y divide-divider rounded-medium border border-divider"
      >
        {links.map((link) => (
          <SessionLinkRow
            key={link.id}
            link={link}
            busy={busy}
            onReveal={() => void reveal(projectId, link.id)}
            onRemove={() => void change({ kind: 'removeLink', projectId, linkId: link.id })}
          />
        ))}
      </ul>
    </>
  );
});

export interface ProjectDetailsProps {
  workspace: UseProjectsResult;
  project: Project;
  brivets: readonly BrivetConfiguration[];
}

/** A project's information, session links, directory access, assigned Brivets and deletion. */
export function ProjectDetails({ workspace, project, brivets }: ProjectDetailsProps) {
  const { busy, change: changeStore } = workspace;
  // Every change keeps the focus where it was asked for (see `keepingFocus`);
  // a control gone or still disabled after it hands the focus to the next
  // place to work in that part of the page. The same function from render
  // to render, so the link rows are not drawn again for it.
  const change = useCallback<UseProjectsResult['change']>(
    (request, options) => keepingFocus(() => changeStore(request, options), FOCUS_AFTER[request.kind]),
    [changeStore],
  );
  // Unsaved edits; undefined follows the saved project.
  const [name, setName] = useState<string>();
  const [notes, setNotes] = useState<string>();
  const [provider, setProvider] = useState<ProjectProvider>('codex');
  const [title, setTitle] = useState('');
  const [url, setUrl] = useState('');
  const [confirmDelete, setConfirmDelete] = useState(false);
  // The question about deleting replaces "Delete project…": the focus moves
  // to its safe answer, and back to "Delete project…" when it closes.
  const focusAfterRender = useFocusAfterRender();
  const askDelete = () => {
    focusAfterRender('project-delete-cancel');
    setConfirmDelete(true);
  };
  const cancelDelete = () => {
    focusAfterRender('project-delete');
    setConfirmDelete(false);
  };
  const cancelDeleteOnEscape = (event: KeyboardEvent) => {
    if (!confirmDelete || event.key !== 'Escape') return;
    event.preventDefault();
    event.stopPropagation();
    cancelDelete();
  };
  const shownName = name ?? project.name;
  const shownNotes = notes ?? project.description;
  const owner = { kind: 'project', id: project.id } as const;

  const save = async () => {
    const sent = { name: shownName, description: shownNotes };
    const next = await change({ kind: 'update', projectId: project.id, ...sent });
    if (!next) return;
    setName((unsaved) => afterSave(unsaved, sent.name));
    setNotes((unsaved) => afterSave(unsaved, sent.description));
  };
  const addLink = async () => {
    const next = await change({ kind: 'addLink', projectId: project.id, provider, title, url });
    if (!next) return;
    setTitle('');
    setUrl('');
  };

  return (
    <div id="project-details" className="flex flex-col gap-8">
      <Section id="project-overview" title="Project information">
        <TextField
          id="project-name"
          label="Name"
          isRequired
          maxLength={100}
          value={shownName}
          onValueChange={setName}
        />
        <TextField
          id="project-description"
          label="Notes"
          rows={3}
          maxLength={12_000}
          value={shownNotes}
          onValueChange={setNotes}
        />
        <div>
          <Button
            id="project-save"
            color="primary"
            isDisabled={
              busy || shownName.trim() === '' || (shownName === project.name && shownNotes === project.description)
            }
            onPress={() => void save()}
          >
            Save project
          </Button>
        </div>
      </Section>

      <Section
        id="project-session-links"
        title="Session links"
        note="Assigned Brivets can read linked Codex and Claude sessions. Remote Codex chats use your connected SSH host; unavailable sources report their connection status."
      >
        <SessionLinkList
          projectId={project.id}
          links={project.links}
          busy={busy}
          reveal={workspace.reveal}
          change={change}
        />
        <div className="flex flex-wrap gap-2">
          {(['codex', 'claude'] as const).map((kind) => (
            <Button
              key={kind}
              id={`project-import-${kind}`}
              variant="flat"
              isDisabled={busy}
              onPress={() => void change({ kind: 'importSession', projectId: project.id, provider: kind })}
            >
              {`Import ${PROVIDER_LABELS[kind]} session`}
            </Button>
          ))}
        </div>
        <form
          id="project-add-session-link"
          className="grid grid-cols-1 gap-2 md:grid-cols-[10rem_1fr]"
          onSubmit={(event) => {
            event.preventDefault();
            if (!busy && title.trim() !== '' && url.trim() !== '') void addLink();
          }}
        >
          <SelectField
            id="project-link-provider"
            label="Provider"
            size="sm"
            options={PROVIDER_OPTIONS}
            value={provider}
            onChange={setProvider}
          />
          <TextField
            id="project-link-title"
            size="sm"
            label="Title"
            isRequired
            maxLength={150}
            value={title}
            onValueChange={setTitle}
          />
          <TextField
            id="project-link-url"
            className="md:col-span-2"
            size="sm"
            label="Session link"
            isRequired
            maxLength={8192}
            placeholder={provider === 'codex' ? 'https://… or thread://…' : 'https://…'}
            value={url}
            onValueChange={setUrl}
          />
          <div>
            <Button
              id="project-add-link"
              type="submit"
              variant="flat"
              isDisabled={busy || title.trim() === '' || url.trim() === ''}
            >
              Add link
            </Button>
          </div>
        </form>
      </Section>

      <Section
        id="project-directory-access"
        title="Directory access"
        note="Assigned Brivets can use local folders or remote SSH workspaces with the access level saved for each tool."
      >
        <DirectoryGrantList
          prefix="project"
          directories={project.directories}
          busy={busy}
          onRevoke={(directoryId) => void change({ kind: 'removeDirectory', owner, directoryId })}
        />
        <div className="flex flex-wrap gap-2">
          <Button
            id="project-grant-directory"
            variant="flat"
            startContent={<LuFolderPlus aria-hidden className="size-4" />}
            isDisabled={busy || !workspace.ready}
            onPress={() => void change({ kind: 'addDirectory', owner })}
          >
            Grant local folder…
          </Button>
          <ConnectRemoteWorkspace
            id="project-remote-workspace"
            disabled={busy || !workspace.ready}
            onGrant={async ({ host, path }) => {
              await change({ kind: 'addRemoteDirectory', owner, host, path }, { throwOnError: true });
            }}
          />
        </div>
      </Section>

      <Section id="project-brivet-access" title="Assigned Brivets">
        {brivets.length === 0 ? (
          <p className="text-sm text-default-500">No managed Brivets are available.</p>
        ) : (
          <div className="flex flex-col gap-2">
            {brivets.map((brivet) => (
              <Checkbox
                key={brivet.id}
                id={`project-assign-${brivet.id}`}
                isSelected={project.brivetIds.includes(brivet.id)}
                isDisabled={busy}
                onValueChange={(assigned) =>
                  void change({ kind: 'assignBrivet', projectId: project.id, brivetId: brivet.id, assigned })
                }
              >
                {brivet.displayName}
              </Checkbox>
            ))}
          </div>
        )}
      </Section>

      <div
        id="project-delete-controls"
        className="flex flex-wrap items-center gap-3 border-t border-divider pt-6"
        onKeyDown={cancelDeleteOnEscape}
      >
        {confirmDelete ? (
          <>
            <p className="text-sm text-foreground">Remove this project and revoke its directory grants?</p>
            <Button id="project-delete-cancel" variant="flat" onPress={cancelDelete}>
              Cancel
            </Button>
            <Button
              id="project-delete-confirm"
              color="danger"
              isDisabled={busy}
              onPress={() => void change({ kind: 'delete', projectId: project.id })}
            >
              Delete project
            </Button>
          </>
        ) : (
          <Button
            id="project-delete"
            color="danger"
            variant="flat"
            startContent={<LuTrash2 aria-hidden className="size-4" />}
            isDisabled={busy}
            onPress={askDelete}
          >
            Delete project…
          </Button>
        )}
      </div>
    </div>
  );
}
