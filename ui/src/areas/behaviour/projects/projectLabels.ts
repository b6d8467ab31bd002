// How projects, their links and their granted folders are named on screen.
import type { Project, ProjectDirectory, ProjectProvider, SessionLink } from '../../../native/projectRecords';

export const PROVIDER_LABELS: Record<ProjectProvider, string> = {
  codex: 'Codex',
  claude: 'Claude',
  opencode: 'OpenCode',
  cursor: 'Cursor',
  devin: 'Devin',
  other: 'Other',
};

export const PROVIDERS = Object.keys(PROVIDER_LABELS) as ProjectProvider[];

/** A remote grant reads "host:path"; a local one its path. */
export function directoryLabel(directory: ProjectDirectory): string {
  return directory.sshHost ? `${directory.sshHost}:${directory.path}` : directory.path;
}

/** The projects whose name contains the search text, in store order. */
export function matchingProjects(projects: readonly Project[], search: string): Project[] {
  const needle = search.trim().toLowerCase();
  return projects.filter((project) => project.name.toLowerCase().includes(needle));
}

export function linkCountLabel(count: number): string {
  return `${count} ${count === 1 ? 'link' : 'links'}`;
}

/** What a link row copies: the URL, or the command that resumes the session. */
export function copyTextOf(link: SessionLink): string {
  if (link.source.kind === 'url') return link.source.url;
  return `${link.provider === 'codex' ? 'codex resume ' : 'claude --resume '}${link.source.sessionId}`;
}

/** The row's second line: the provider and the session id or URL. */
export function linkDetail(link: SessionLink): string {
  const where = link.source.kind === 'url' ? link.source.url : link.source.sessionId;
  return `${PROVIDER_LABELS[link.provider]} · ${where}`;
}

/** The field values that still match what was saved go back to following the saved project. */
export function afterSave<T extends string>(unsaved: T | undefined, sent: string): T | undefined {
  return unsaved === sent ? undefined : unsaved;
}
