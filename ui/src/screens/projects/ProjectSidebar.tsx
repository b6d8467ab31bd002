import { Button, Chip } from '@heroui/react';
import { memo, useMemo, useState, type FormEvent, type KeyboardEvent } from 'react';
import { LuPlus } from 'react-icons/lu';
import { useFocusAfterRender } from '../../areas/behaviour/projects/focusKeeper';
import { SpriteIcon } from './IconSprite';
import { FOLDER_ICON, ProjectListIcons } from './rowIcons';
import { linkCountLabel, matchingProjects } from '../../areas/behaviour/projects/projectLabels';
import { TextField } from './TextField';
import type { UseProjectsResult } from '../../areas/behaviour/projects/useProjects';
import type { Project } from '../../native/projectRecords';

interface ProjectRowsProps {
  projects: readonly Project[];
  selected: string | undefined;
  onSelect: (id: string) => void;
}

// Kept apart so typing a new project's name leaves the list alone.
const ProjectRows = memo(function ProjectRows({ projects, selected, onSelect }: ProjectRowsProps) {
  return projects.map((project) => {
    const current = project.id === selected;
    return (
      <li key={project.id}>
        <button
          id={`project-select-${project.id}`}
          type="button"
          aria-current={current ? 'true' : undefined}
          onClick={() => onSelect(project.id)}
          className={`flex w-full items-center gap-3 rounded-medium px-3 py-2 text-left outline-none focus-visible:ring-2 focus-visible:ring-focus ${
            current ? 'bg-primary/15 text-foreground' : 'text-default-700 hover:bg-default-100'
          }`}
        >
          <SpriteIcon id={FOLDER_ICON} className="size-4 shrink-0 text-default-500" />
          <span className="min-w-0 flex-1">
            <span className="block truncate text-sm font-medium">{project.name}</span>
            <span className="block text-xs text-default-500">{linkCountLabel(project.links.length)}</span>
          </span>
        </button>
      </li>
    );
  });
});

export interface ProjectSidebarProps {
  workspace: UseProjectsResult;
  selected: string | undefined;
  onSelect: (id: string) => void;
}

/** The project list with its search and the form that creates a project. */
export function ProjectSidebar({ workspace, selected, onSelect }: ProjectSidebarProps) {
  const [search, setSearch] = useState('');
  const [creating, setCreating] = useState(false);
  const [name, setName] = useState('');
  const projects = workspace.data.projects;
  const shown = useMemo(() => matchingProjects(projects, search), [projects, search]);
  // The form held the focus: once it closes, focus goes to the new project's
  // row or back to "Create project", not to the page itself.
  const focusAfterRender = useFocusAfterRender();

  const create = async (event: FormEvent) => {
    event.preventDefault();
    if (workspace.busy || name.trim() === '') return;
    const next = await workspace.change({ kind: 'create', name });
    if (!next) return;
    const created = next.projects.at(-1);
    if (created) onSelect(created.id);
    setCreating(false);
    setName('');
    setSearch('');
    focusAfterRender(created ? `project-select-${created.id}` : 'create-project');
  };
  const cancel = () => {
    setCreating(false);
    setName('');
    focusAfterRender('create-project');
  };
  const cancelOnEscape = (event: KeyboardEvent) => {
    if (event.key !== 'Escape') return;
    event.preventDefault();
    event.stopPropagation();
    cancel();
  };

  return (
    <div id="project-sidebar-content" className="flex min-h-0 flex-1 flex-col gap-3 p-4">
      <div className="rounded-large border border-divider bg-content1 p-3">
        <p className="text-[11px] font-semibold tracking-wider text-default-500 uppercase">Workspace</p>
        <div className="flex items-center justify-between gap-2">
          <h2 className="text-lg leading-tight font-semibold text-foreground">Projects</h2>
          <Chip size="sm" variant="flat">
            Local workspace
          </Chip>
        </div>
      </div>
      <TextField
        id="project-search"
        size="sm"
        label="Search projects"
        placeholder="Search projects"
        value={search}
        onValueChange={setSearch}
      />
      {creating ? (
        <form
          id="create-project-form"
          className="flex flex-col gap-2"
          onSubmit={(event) => void create(event)}
          onKeyDown={cancelOnEscape}
        >
          <TextField
            id="create-project-name"
            size="sm"
            label="Project name"
            isRequired
            autoFocus
            maxLength={100}
            value={name}
            onValueChange={setName}
          />
          <div className="flex justify-end gap-2">
            <Button id="create-project-cancel" size="sm" variant="flat" onPress={cancel}>
              Cancel
            </Button>
            <Button
              id="create-project-submit"
              size="sm"
              color="primary"
              type="submit"
              isDisabled={workspace.busy || name.trim() === ''}
            >
              Create
            </Button>
          </div>
        </form>
      ) : (
        <Button
          id="create-project"
          size="sm"
          color="primary"
          variant="flat"
          // It turns on when the store answers; faded in, its frames competed
          // with drawing the list that came in the same answer.
          disableAnimation
          startContent={<LuPlus aria-hidden className="size-4" />}
          isDisabled={!workspace.ready || workspace.busy}
          onPress={() => setCreating(true)}
        >
          Create project
        </Button>
      )}
      <ProjectListIcons />
      <ul id="project-list" className="flex min-h-0 flex-1 flex-col gap-1 overflow-y-auto" aria-label="Projects">
        <ProjectRows projects={shown} selected={selected} onSelect={onSelect} />
        {workspace.ready && shown.length === 0 && (
          <li className="px-3 py-6 text-center text-sm text-default-500">
            {search.trim() !== '' ? 'No matching projects.' : 'No projects yet.'}
          </li>
        )}
      </ul>
    </div>
  );
}
