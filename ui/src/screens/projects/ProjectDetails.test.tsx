import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, expect, it } from 'vitest';
import type { Project, ProjectChange, Projects } from '../../native/projectRecords';
import type { BrivetConfiguration } from '../../areas/data/workspace/types';
import { ProjectDetails } from './ProjectDetails';
import type { UseProjectsResult } from '../../areas/behaviour/projects/useProjects';

const saved: Project = {
  id: 'p1',
  name: 'Apollo',
  description: '',
  directories: [],
  brivetIds: [],
  links: [],
  briefCitations: [],
};
const brivets = [{ id: 'b1', displayName: 'Hermes' }] as unknown as BrivetConfiguration[];

/** The details over a store that is busy while a change runs, as the real one is. */
function Details({ refuse = false }: { refuse?: boolean }) {
  const [data, setData] = useState<Projects>({ projects: [saved], brivets: {} });
  const [busy, setBusy] = useState(false);
  const apply = (change: ProjectChange): Project => {
    const project = data.projects[0]!;
    if (change.kind === 'update') return { ...project, name: change.name, description: change.description };
    if (change.kind === 'assignBrivet') return { ...project, brivetIds: change.assigned ? [change.brivetId] : [] };
    return project;
  };
  const workspace = {
    data,
    error: undefined,
    available: true,
    ready: true,
    busy,
    retry: () => {},
    reveal: async () => {},
    change: async (change) => {
      setBusy(true);
      await new Promise((resolve) => setTimeout(resolve, 5));
      // The window's engine drops the focus of a control once it is disabled; jsdom keeps it
      // (and ignores blur() there), so the focus is moved away and left nowhere.
      if (document.activeElement?.matches(':disabled')) {
        const elsewhere = document.body.appendChild(document.createElement('span'));
        elsewhere.tabIndex = -1;
        elsewhere.focus();
        elsewhere.remove();
      }
      setBusy(false);
      if (refuse) return undefined;
      const next = { ...data, projects: [apply(change)] };
      setData(next);
      return next;
    },
  } satisfies UseProjectsResult;
  return <ProjectDetails workspace={workspace} project={data.projects[0]!} brivets={brivets} />;
}

afterEach(cleanup);

const focused = () => document.activeElement;

it('gives the focus to the name once a save has disabled "Save project"', async () => {
  render(<Details />);
  fireEvent.change(screen.getByLabelText(/^Name/), { target: { value: 'Apollo two' } });
  const save = screen.getByRole('button', { name: 'Save project' });
  save.focus();
  fireEvent.click(save);
  await waitFor(() => expect(focused()?.id).toBe('project-name'));
  expect(save).toHaveProperty('disabled', true);
});

it('keeps the focus on a check box that was disabled while its change ran', async () => {
  render(<Details />);
  const box = screen.getByRole('checkbox', { name: 'Hermes' });
  box.focus();
  fireEvent.click(box);
  await waitFor(() => expect(box).toHaveProperty('checked', true));
  await waitFor(() => expect(focused()).toBe(box));
});

it('leaves the focus where the person moved it while the change ran', async () => {
  render(<Details refuse />);
  const box = screen.getByRole('checkbox', { name: 'Hermes' });
  box.focus();
  fireEvent.click(box);
  const notes = screen.getByLabelText(/^Notes/);
  notes.focus();
  await new Promise((resolve) => setTimeout(resolve, 50));
  expect(focused()).toBe(notes);
});

it('asks before deleting with the focus on "Cancel", and Escape gives it back to "Delete project…"', async () => {
  render(<Details />);
  fireEvent.click(screen.getByRole('button', { name: 'Delete project…' }));
  await waitFor(() => expect(focused()?.id).toBe('project-delete-cancel'));
  fireEvent.keyDown(focused()!, { key: 'Escape' });
  await waitFor(() => expect(focused()?.id).toBe('project-delete'));
  expect(screen.queryByText('Remove this project and revoke its directory grants?')).toBeNull();
});
