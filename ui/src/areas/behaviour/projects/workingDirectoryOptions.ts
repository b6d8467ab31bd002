// The choices of a Brivet's tool working directory: its own local workspace,
// its own grants, then the grants of every project it is assigned to.
import type { Projects } from '../../../native/projectRecords';
import { directoryLabel } from './projectLabels';

export const DEFAULT_WORKING_DIRECTORY = 'default';
export const UNAVAILABLE_DIRECTORY = 'Unavailable directory — choose another workspace';

export interface WorkingDirectoryOption {
  key: string;
  label: string;
}

export interface WorkingDirectoryChoice {
  options: WorkingDirectoryOption[];
  selected: string;
  /** The saved directory was revoked or is no longer assigned. */
  unavailable: boolean;
}

const kind = (directory: { sshHost?: string }) => (directory.sshHost ? 'Remote' : 'Local');

export function workingDirectoryChoice(data: Projects, brivetId: string): WorkingDirectoryChoice {
  const entry = data.brivets[brivetId];
  const options: WorkingDirectoryOption[] = [
    { key: DEFAULT_WORKING_DIRECTORY, label: 'Default local Brivet workspace' },
    ...(entry?.directories ?? []).map((directory) => ({
      key: directory.id,
      label: `${kind(directory)} · ${directoryLabel(directory)}`,
    })),
    ...data.projects
      .filter((project) => project.brivetIds.includes(brivetId))
      .flatMap((project) =>
        project.directories.map((directory) => ({
          key: directory.id,
          label: `${project.name} · ${kind(directory)} · ${directoryLabel(directory)}`,
        })),
      ),
  ];
  const selected = entry?.workingDirectory ?? DEFAULT_WORKING_DIRECTORY;
  const unavailable = !options.some((option) => option.key === selected);
  return {
    options: unavailable ? [...options, { key: selected, label: UNAVAILABLE_DIRECTORY }] : options,
    selected,
    unavailable,
  };
}
