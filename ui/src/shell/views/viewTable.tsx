// Every view of the window in one table: its name on the rail and in the
// history, its icon, what fills the main surface, and what the sidebar shows
// beside it (the workspace's conversations unless the view brings its own).
// A view is added by adding its row here and its name to the navigation's
// views; `onRail` puts a button for it on the rail, in the table's order.
import type { ComponentType, ReactNode } from 'react';
import { LuFolder, LuMessagesSquare, LuNetwork, LuSettings } from 'react-icons/lu';
import type { ViewName } from '../../kit/navigation';
import { preloadableView } from '../../kit/views/preloadableView';
import { openProfileStore } from '../../areas/data/media/profileStore';
import { ChatView } from './chat/ChatView';

// The chat view comes with the page; every other view loads the first time it
// is shown, or earlier, while the window is idle (`warmViews`). Views that
// show avatars and profiles wait for the profile store as well.
const brivets = preloadableView(async () => {
  const [view] = await Promise.all([import('./brivets/BrivetsView'), openProfileStore()]);
  return view.BrivetsView;
});
const framesStore = preloadableView(async () => (await import('../../screens/frames/FramesStorePage')).FramesStorePage);
const frameSettings = preloadableView(
  async () => (await import('../../screens/frames/FrameSettingsPage')).FrameSettingsPage,
);
const organizationSidebar = preloadableView(
  async () => (await import('./organization/OrganizationSidebar')).OrganizationSidebar,
);
const organization = preloadableView(async () => {
  const [view] = await Promise.all([import('./organization/OrganizationView'), openProfileStore()]);
  return view.OrganizationView;
});
const projectsSidebar = preloadableView(async () => (await import('./projects/ProjectsSidebar')).ProjectsSidebar);
const projects = preloadableView(async () => (await import('./projects/ProjectsView')).ProjectsView);
const settings = preloadableView(async () => (await import('./settings/SettingsPage')).SettingsPage);

/** Marked once every view's code is loaded (the benchmarks wait for it). */
export const VIEWS_WARM_MARK = 'brivet:views-warm';

/**
 * Loads every view's code, one after another, ahead of its first visit: a
 * first visit then draws the view at once instead of showing "loading" first.
 */
export async function warmViews(): Promise<void> {
  for (const view of [
    brivets,
    projects,
    projectsSidebar,
    organization,
    organizationSidebar,
    settings,
    frameSettings,
    framesStore,
  ])
    await view.preload();
  if (performance.getEntriesByName(VIEWS_WARM_MARK).length === 0) performance.mark(VIEWS_WARM_MARK);
}

export interface ViewEntry {
  title: string;
  icon: ReactNode;
  Main: ComponentType;
  Sidebar?: ComponentType;
  onRail?: boolean;
}

const glyph = 'text-lg font-semibold leading-none';

export const VIEW_TABLE: Record<ViewName, ViewEntry> = {
  chat: { title: 'Chat', icon: <LuMessagesSquare aria-hidden className="size-5" />, Main: ChatView },
  projects: {
    title: 'Projects',
    icon: <LuFolder aria-hidden className="size-5" />,
    Main: projects.View,
    Sidebar: projectsSidebar.View,
    onRail: true,
  },
  brivets: { title: 'Brivets', icon: <span className={glyph}>B</span>, Main: brivets.View, onRail: true },
  organization: {
    title: 'Org chart',
    icon: <LuNetwork aria-hidden className="size-5" />,
    Main: organization.View,
    Sidebar: organizationSidebar.View,
    onRail: true,
  },
  frames: {
    title: 'Rodudu / plugins',
    icon: <span className={glyph}>⊞</span>,
    Main: frameSettings.View,
    Sidebar: framesStore.View,
    onRail: true,
  },
  settings: { title: 'Settings', icon: <LuSettings aria-hidden className="size-5" />, Main: settings.View },
};

/** The action that shows a view. */
export function viewActionId(view: ViewName): string {
  return `view.${view}`;
}
