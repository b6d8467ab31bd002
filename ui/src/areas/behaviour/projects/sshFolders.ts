// SSH folders whose sub-folders are offered as directory suggestions: one
// "alias:folder" per line, as the settings page takes them.

import type { RemoteDirectoryRoot } from '../../../native/records/sources';

export type { RemoteDirectoryRoot };

const MALFORMED = 'Enter one SSH folder per line, such as dev:~/work or dev:/srv/work.';
const TOO_MANY = 'Choose up to four SSH folders.';
const MAX_FOLDERS = 4;
const MAX_FOLDER_LENGTH = 2_048;
// An alias never begins with "-", so it can never read as an option of ssh.
const ALIAS = /^[A-Za-z0-9_.][A-Za-z0-9_.-]{0,127}$/;
const CONTROL = /[\u0000-\u001f\u007f-\u009f]/;

function parseLine(line: string): RemoteDirectoryRoot {
  const colon = line.indexOf(':');
  if (colon === -1) throw new Error(MALFORMED);
  const host = line.slice(0, colon);
  const root = line.slice(colon + 1);
  const folderShape = root === '~' || root.startsWith('~/') || root.startsWith('/');
  if (!ALIAS.test(host) || !folderShape || root.length > MAX_FOLDER_LENGTH || CONTROL.test(root)) {
    throw new Error(MALFORMED);
  }
  return { host, root };
}

/** The folders of the text in line order, each once; blank lines are skipped. */
export function parseSshFolders(text: string): RemoteDirectoryRoot[] {
  const lines = [...new Set(text.split(/\r?\n|\r/).map((line) => line.trim()))].filter((line) => line !== '');
  const folders = lines.map(parseLine);
  if (folders.length > MAX_FOLDERS) throw new Error(TOO_MANY);
  return folders;
}

/** The folders as the settings page shows them: one "alias:folder" per line. */
export function formatSshFolders(folders: readonly RemoteDirectoryRoot[]): string {
  return folders.map(({ host, root }) => `${host}:${root}`).join('\n');
}
