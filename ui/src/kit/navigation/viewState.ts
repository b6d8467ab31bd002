// Which view the window shows and what is selected in it, as one record, and
// how it is kept: the persisted view keys and the page's hash.
import { readStoredJson } from '../storage';
import {
  BRIVETS_DIRECTORY_HASH,
  brivetPageHash,
  isBrivetsHash,
  parseBrivetPageHash,
  type BrivetRoute,
} from './brivetRoutes';

export const VIEWS = ['chat', 'projects', 'brivets', 'organization', 'frames', 'settings'] as const;
export type ViewName = (typeof VIEWS)[number];

export const SIDEBAR_MODES = ['overview', 'channels', 'dms'] as const;
export type SidebarMode = (typeof SIDEBAR_MODES)[number];

/** The current view with every selection the window keeps, whichever view shows it. */
export interface Navigation {
  view: ViewName;
  sidebar: SidebarMode;
  conversationId?: string;
  projectId?: string;
  brivet?: BrivetRoute;
}

/** What one entry of the view history holds: the view and the selection that belongs to it. */
export type ViewState =
  | { view: 'chat'; sidebar: SidebarMode; conversationId?: string }
  | { view: 'projects'; projectId?: string }
  | { view: 'brivets'; brivet?: BrivetRoute }
  | { view: 'organization' | 'frames' | 'settings' };

export const VIEW_KEY = 'brivet-ui-view';
export const LOCATION_KEY = 'brivet-ui-location';
export const SIDEBAR_MODE_KEY = 'brivet-ui-sidebar-mode';
export const CONVERSATION_KEY = 'brivet-ui-conversation';
export const PROJECT_KEY = 'brivet-ui-project';

function oneOf<T extends string>(choices: readonly T[], value: unknown, fallback: T): T {
  return choices.includes(value as T) ? (value as T) : fallback;
}

function storedId(key: string): string | undefined {
  const value = readStoredJson<unknown>(key, undefined);
  return typeof value === 'string' ? value : undefined;
}

/**
 * The navigation a page starts with. A hash of the Brivets view wins over
 * the stored view; the Brivet route comes from the hash, or, when the hash is
 * empty, from the stored location. Stored values of the wrong kind count as
 * absent.
 */
export function startingNavigation(hash: string): Navigation {
  const storedLocation = readStoredJson<unknown>(LOCATION_KEY, '');
  const brivet =
    parseBrivetPageHash(hash) ??
    (hash === '' && typeof storedLocation === 'string' ? parseBrivetPageHash(storedLocation) : undefined);
  const navigation: Navigation = {
    view: isBrivetsHash(hash) ? 'brivets' : oneOf(VIEWS, readStoredJson<unknown>(VIEW_KEY, 'chat'), 'chat'),
    sidebar: oneOf(SIDEBAR_MODES, readStoredJson<unknown>(SIDEBAR_MODE_KEY, 'overview'), 'overview'),
  };
  const conversationId = storedId(CONVERSATION_KEY);
  const projectId = storedId(PROJECT_KEY);
  if (conversationId !== undefined) navigation.conversationId = conversationId;
  if (projectId !== undefined) navigation.projectId = projectId;
  if (brivet) navigation.brivet = brivet;
  return navigation;
}

/** The view's part of the navigation, its keys always in this order (entries are compared as JSON text). */
export function viewStateOf(navigation: Navigation): ViewState {
  switch (navigation.view) {
    case 'chat':
      return { view: 'chat', sidebar: navigation.sidebar, conversationId: navigation.conversationId };
    case 'projects':
      return { view: 'projects', projectId: navigation.projectId };
    case 'brivets':
      return { view: 'brivets', brivet: navigation.brivet };
    default:
      return { view: navigation.view };
  }
}

/** Shows a history entry: its selection first, then its view; the other views' selections stay. */
export function applyViewState(navigation: Navigation, state: ViewState): Navigation {
  const next: Navigation = { ...navigation, view: state.view };
  if (state.view === 'chat') {
    next.sidebar = state.sidebar;
    next.conversationId = state.conversationId;
  } else if (state.view === 'projects') {
    next.projectId = state.projectId;
  } else if (state.view === 'brivets') {
    next.brivet = state.brivet;
  }
  return next;
}

/** The hash the page should carry: the Brivet route in the Brivets view, none elsewhere. */
export function targetHash(navigation: Navigation): string {
  if (navigation.view !== 'brivets') return '';
  return navigation.brivet ? brivetPageHash(navigation.brivet) : BRIVETS_DIRECTORY_HASH;
}

/**
 * The hash to put in place of the current one, or nothing. A hash that is not
 * the Brivets view's (one a link set, say) is left alone outside that view.
 */
export function hashToReplace(currentHash: string, target: string): string | undefined {
  if (currentHash === target) return undefined;
  return target !== '' || isBrivetsHash(currentHash) ? target : undefined;
}
