// The sprites of the projects view's repeated rows.
import { LuFolder, LuLink, LuTrash2 } from 'react-icons/lu';
import { IconSprite } from './IconSprite';

export const LINK_ICON = 'project-row-icon-link';
export const TRASH_ICON = 'project-row-icon-trash';
export const FOLDER_ICON = 'project-row-icon-folder';

/** Once beside a project's session links. */
export function SessionLinkIcons() {
  return <IconSprite icons={{ [LINK_ICON]: LuLink, [TRASH_ICON]: LuTrash2 }} />;
}

/** Once beside the project list. */
export function ProjectListIcons() {
  return <IconSprite icons={{ [FOLDER_ICON]: LuFolder }} />;
}
