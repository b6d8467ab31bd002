import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, expect, it } from 'vitest';
import type { Project, Projects } from '../../native/projectRecords';
import { ProjectSidebar } from './ProjectSidebar';
import type { UseProjectsResult } from '../../areas/behaviour/projects/useProjects';

const project = (id: string, name: string): Project => ({
  id,
  name,
  description: '',
  directories: [],
  brivetIds: [],
  links: [],
  briefCitations: [],
});

/** The sidebar over a store that creates what it is asked to, or refuses. */
function Sidebar({ refuse = false }: { refuse?: boolean }) {
  const [data, setData] = useState<Projects>({ projects: [project('p1', 'Apollo')], brivets: {} });
  const [selected, setSelected] = useState<string>('p1');
  const workspace = {
    data,
    error: undefined,
    available: true,
    ready: true,
    busy: false,
    retry: () => {},
    reveal: async () => {},
    change: async (change) => {
      if (refuse || change.kind !== 'create') return null;
      const next = { ...data, projects: [...data.projects, project('p2', change.name)] };
      setData(next);
      return next;
    },
  } satisfies UseProjectsResult;
  return <ProjectSidebar workspace={workspace} selected={selected} onSelect={setSelected} />;
}

afterEach(cleanup);

const openForm = () => {
  fireEvent.click(screen.getByRole('button', { name: 'Create project' }));
  return screen.getByLabelText<HTMLInputElement>(/Project name/);
};

it('puts the focus on the new project once it is created', async () => {
  render(<Sidebar />);
  const field = openForm();
  expect(document.activeElement).toBe(field);
  fireEvent.change(field, { target: { value: 'Hermes' } });
  fireEvent.submit(field.form!);
  await waitFor(() => expect(document.activeElement?.id).toBe('project-select-p2'));
  expect(document.activeElement?.getAttribute('aria-current')).toBe('true');
  expect(document.activeElement?.textContent).toContain('Hermes');
});

it.each([
  ['Escape in the name field', () => fireEvent.keyDown(screen.getByLabelText(/Project name/), { key: 'Escape' })],
  ['the Cancel button', () => fireEvent.click(screen.getByRole('button', { name: 'Cancel' }))],
])('closes the form on %s and gives the focus back to "Create project"', async (_, close) => {
  render(<Sidebar />);
  openForm();
  close();
  await waitFor(() => expect(document.activeElement?.id).toBe('create-project'));
  expect(screen.queryByLabelText(/Project name/)).toBeNull();
});

it('keeps the form and its name when the store refuses', async () => {
  render(<Sidebar refuse />);
  const field = openForm();
  fireEvent.change(field, { target: { value: 'Hermes' } });
  fireEvent.submit(field.form!);
  await new Promise((resolve) => setTimeout(resolve, 0));
  expect(screen.getByLabelText<HTMLInputElement>(/Project name/).value).toBe('Hermes');
});
