// Checking an SSH folder before it is granted: the input's problems, the
// probe command, and the checks its answer must pass before the window
// trusts it.
import { errorMessage } from '../../../kit/errorMessage';
import { invoke } from '../../../native';
import { hostBackend } from '../../../native/backend';
import type { RemoteWorkspaceProbe } from '../../../native/projectRecords';

export const HOST_PROBLEM = 'Use an SSH config alias, such as devbox. Set its user and port in your SSH config.';
export const PATH_PROBLEM = 'Enter an absolute repository path without . or .. segments.';
export const REMOTE_WORKSPACE_DESKTOP_ONLY = 'Connect remote workspaces from the Brivet desktop app.';
export const INCOMPLETE_PROBE = 'The remote workspace check returned an incomplete result. Check the connection again.';

const HOST_ALIAS = /^[A-Za-z0-9][A-Za-z0-9_.-]{0,127}$/u;
const CONTROL = /[\u0000-\u001f\u007f]/u;
const MAX_PATH_BYTES = 4_096;
const TOOLS = ['codex', 'claude'];
const ACCESS = ['read-only', 'workspace-write', 'full-access'];

export interface RemoteWorkspaceProblems {
  host?: string;
  path?: string;
}

/** What is wrong with a host alias and an optional repository path; empty when nothing is. */
export function remoteWorkspaceProblems(host: string, path = ''): RemoteWorkspaceProblems {
  const alias = host.trim();
  const folder = path.trim();
  const problems: RemoteWorkspaceProblems = {};
  if (!HOST_ALIAS.test(alias)) problems.host = HOST_PROBLEM;
  if (
    folder !== '' &&
    (!folder.startsWith('/') ||
      new TextEncoder().encode(folder).length > MAX_PATH_BYTES ||
      folder.split('/').some((segment) => segment === '.' || segment === '..') ||
      CONTROL.test(folder))
  ) {
    problems.path = PATH_PROBLEM;
  }
  return problems;
}

/** The key a probe result belongs to: a result for other input does not count. */
export function remoteWorkspaceKey(host: string, path: string): string {
  return JSON.stringify([host.trim(), path.trim()]);
}

/** An error's message, or the value as text. */
export const errorText = errorMessage;

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function validTool(tool: unknown): boolean {
  return (
    isObject(tool) &&
    TOOLS.includes(tool.tool as string) &&
    typeof tool.version === 'string' &&
    typeof tool.path === 'string' &&
    tool.authentication === 'unverified' &&
    Array.isArray(tool.supportedAccess) &&
    tool.supportedAccess.every((access) => ACCESS.includes(access as string))
  );
}

function completeProbe(answer: unknown, host: string, path: string): answer is RemoteWorkspaceProbe {
  if (!isObject(answer)) return false;
  const absolute = (value: unknown) => typeof value === 'string' && value.startsWith('/');
  return (
    answer.host === host &&
    answer.path === (path === '' ? null : path) &&
    typeof answer.platform === 'string' &&
    Array.isArray(answer.tools) &&
    (path === '' || (absolute(answer.canonicalPath) && absolute(answer.gitRoot))) &&
    answer.tools.every(validTool)
  );
}

type RemoteProbe = (host: string, path: string) => Promise<RemoteWorkspaceProbe>;

/** Probes the host (and the folder, when one is given) and resolves with the checked answer. */
export function checkRemoteWorkspace(host: string, path = ''): Promise<RemoteWorkspaceProbe> {
  return remoteProbe()(host, path);
}

const desktopProbe: RemoteProbe = async (host, path) => {
  const problems = remoteWorkspaceProblems(host, path);
  const problem = problems.host ?? problems.path;
  if (problem) throw new Error(problem);
  const alias = host.trim();
  const folder = path.trim();
  const answer: unknown = await invoke('probe_remote_workspace', { host: alias, path: folder });
  if (!completeProbe(answer, alias, folder)) throw new Error(INCOMPLETE_PROBE);
  return answer;
};

// Only the desktop app reaches SSH hosts.
const remoteProbe = hostBackend<RemoteProbe>({
  desktop: desktopProbe,
  preview: async () => {
    throw new Error(REMOTE_WORKSPACE_DESKTOP_ONLY);
  },
});
