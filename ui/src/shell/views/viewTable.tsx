// Every view of the window in one table: its name on the rail and in the
// history, its icon, what fills the main surface, and what the sidebar shows
// beside it (the workspace's conversations unless the view brings its own).
// A view is added by adding its row here and its name to the navigation's
// views; `onRail` puts a button for it on the rail, in the table's order.
import { lazy, type ComponentType, type ReactNode } from 'react';
import { LuFolder, LuMessagesSquare, LuNetwork, LuSettings } from 'react-icons/lu';
import type { ViewName } from '../../kit/navigation';
import { openProfileStore } from '../../media/profileStore';
import { ChatView } from './chat/ChatView';

// The chat view comes with the page; every other view loads the first time it is shown.
// Views that show avatars and profiles wait for the profile store as well.
const BrivetsView = lazy(async () => {
  const [view] = await Promise.all([import('./brivets/BrivetsView'), openProfileStore()]);
  return { default: view.BrivetsView };
});
const FramesStorePage = lazy(async () => ({
  default: (await import('../../frames/FramesStorePage')).FramesStorePage,
}));
const FrameSettingsPage = lazy(async () => ({
  default: (await import('../../frames/FrameSettingsPage')).FrameSettingsPage,
}));
const OrganizationSidebar = lazy(async () => ({
  default: (await import('./organization/OrganizationSidebar')).OrganizationSidebar,
}));
const OrganizationView = lazy(async () => {
  const [view] = await Promise.all([import('./organization/OrganizationView'), openProfileStore()]);
  return { default: view.OrganizationView };
});
const ProjectsSidebar = lazy(async () => ({ default: (await import('./projects/ProjectsSidebar')).ProjectsSidebar }));
const ProjectsView = lazy(async () => ({ default: (await import('./projects/ProjectsView')).ProjectsView }));
const SettingsPage = lazy(async () => ({ default: (await import('./settings/SettingsPage')).SettingsPage }));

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
    Main: ProjectsView,
    Sidebar: ProjectsSidebar,
    onRail: true,
  },
  brivets: { title: 'Brivets', icon: <span className={glyph}>B</span>, Main: BrivetsView, onRail: true },
  organization: {
    title: 'Org chart',
    icon: <LuNetwork aria-hidden className="size-5" />,
    Main: OrganizationView,
    Sidebar: OrganizationSidebar,
    onRail: true,
  },
  frames: {
    title: 'Rodudu / plugins',
    icon: <span className={glyph}>⊞</span>,
    Main: FrameSettingsPage,
    Sidebar: FramesStorePage,
    onRail: true,
  },
  settings: { title: 'Settings', icon: <LuSettings aria-hidden className="size-5" />, Main: SettingsPage },
};

/** The action that shows a view. */
export function viewActionId(view: ViewName): string {
  return `view.${view}`;
}
