// The rail's buttons, top to bottom: the chat view in its three sidebar
// modes, then the views of the view table that sit on the rail. Each runs
// the registered action of its id and is marked pressed while it shows.
import type { ReactNode } from 'react';
import { LuUsers } from 'react-icons/lu';
import logo from '../../../assets/brivet-round-sq-grad.svg';
import type { Navigation, SidebarMode, ViewName } from '../../kit/navigation';
import { VIEW_TABLE, viewActionId } from '../views/viewTable';

export interface RailEntry {
  actionId: string;
  title: string;
  glyph: ReactNode;
  isActive: (navigation: Pick<Navigation, 'view' | 'sidebar'>) => boolean;
}

export interface SidebarModeEntry extends RailEntry {
  mode: SidebarMode;
}

const chatMode = (mode: SidebarMode, title: string, glyph: ReactNode): SidebarModeEntry => ({
  actionId: `workspace.${mode}`,
  title,
  glyph,
  mode,
  isActive: ({ view, sidebar }) => view === 'chat' && sidebar === mode,
});

export const SIDEBAR_MODE_ENTRIES: readonly SidebarModeEntry[] = [
  chatMode('overview', 'Workspace overview', <img src={logo} alt="" className="size-8 rounded-lg" />),
  chatMode('channels', 'Channels', <span className="text-lg leading-none font-semibold">#</span>),
  chatMode('dms', 'Direct messages', <LuUsers aria-hidden className="size-5" />),
];

export const RAIL_VIEWS: readonly ViewName[] = (Object.keys(VIEW_TABLE) as ViewName[]).filter(
  (view) => VIEW_TABLE[view].onRail,
);

export const RAIL_ENTRIES: readonly RailEntry[] = [
  ...SIDEBAR_MODE_ENTRIES,
  ...RAIL_VIEWS.map((name) => ({
    actionId: viewActionId(name),
    title: VIEW_TABLE[name].title,
    glyph: VIEW_TABLE[name].icon,
    isActive: ({ view }: Pick<Navigation, 'view'>) => view === name,
  })),
];
