// The window's navigation as a store: the current view and selections, the
// view history, and the two places they are kept (the persisted view keys and
// the page's hash). Plain TypeScript; the shell renders it.
import { writeStoredJson } from '../storage';
import { createStore, type Store } from '../store';
import { isBrivetsHash, parseBrivetPageHash, type BrivetRoute } from './brivetRoutes';
import { EMPTY_HISTORY, canStep, recordView, stepView, type StepDirection, type ViewHistory } from './viewHistory';
import {
  CONVERSATION_KEY,
  LOCATION_KEY,
  PROJECT_KEY,
  SIDEBAR_MODE_KEY,
  VIEW_KEY,
  applyViewState,
  hashToReplace,
  startingNavigation,
  targetHash,
  viewStateOf,
  type Navigation,
  type SidebarMode,
  type ViewName,
} from './viewState';

/** The part of the page's address that navigation reads and writes. */
export interface PageLocation {
  readonly hash: string;
  /** Puts the hash in place of the current one, without a new history entry of the page. */
  replaceHash(hash: string): void;
}

export interface NavigationState extends Navigation {
  history: ViewHistory;
  /** The history records visits once the workspace is loaded (`startHistory`). */
  recording: boolean;
  canGoBack: boolean;
  canGoForward: boolean;
}

export interface Navigator {
  store: Store<NavigationState>;
  showView(view: ViewName): void;
  setSidebarMode(mode: SidebarMode): void;
  selectConversation(conversationId: string | undefined): void;
  selectProject(projectId: string | undefined): void;
  /** The Brivets view on a Brivet's page, or on the directory without a route. */
  openBrivets(route?: BrivetRoute): void;
  /** Changes several parts at once, as one visit of the history (the view with its selection, say). */
  navigate(change: Partial<Navigation>): void;
  /** Follows a hash the page moved to: a Brivets hash opens that view there; any other is left alone. */
  followHash(hash: string): void;
  startHistory(): void;
  step(direction: StepDirection): void;
}

function sameRoute(a: BrivetRoute | undefined, b: BrivetRoute | undefined): boolean {
  return a?.id === b?.id && a?.page === b?.page;
}

export function createNavigator(location: PageLocation): Navigator {
  const initial = startingNavigation(location.hash);
  const store = createStore<NavigationState>({
    ...initial,
    history: EMPTY_HISTORY,
    recording: false,
    canGoBack: false,
    canGoForward: false,
  });

  // Every accepted value is written, as components' persisted state is.
  function persist(previous: Navigation | undefined, next: Navigation): void {
    if (previous?.sidebar !== next.sidebar) writeStoredJson(SIDEBAR_MODE_KEY, next.sidebar);
    if (previous?.conversationId !== next.conversationId) writeStoredJson(CONVERSATION_KEY, next.conversationId);
    if (previous?.projectId !== next.projectId) writeStoredJson(PROJECT_KEY, next.projectId);
    if (previous && previous.view === next.view && sameRoute(previous.brivet, next.brivet)) return;
    const target = targetHash(next);
    writeStoredJson(VIEW_KEY, next.view);
    writeStoredJson(LOCATION_KEY, target);
    const replacement = hashToReplace(location.hash, target);
    if (replacement !== undefined) location.replaceHash(replacement);
  }

  function update(change: (navigation: NavigationState) => Navigation, history?: ViewHistory): void {
    const previous = store.getState();
    const next = change(previous);
    let nextHistory = history ?? previous.history;
    if (previous.recording) nextHistory = recordView(nextHistory, viewStateOf(next));
    persist(previous, next);
    store.setState({
      ...next,
      history: nextHistory,
      recording: previous.recording,
      canGoBack: canStep(nextHistory, 'back'),
      canGoForward: canStep(nextHistory, 'forward'),
    });
  }

  persist(undefined, initial);

  return {
    store,
    showView: (view) => update((navigation) => ({ ...navigation, view })),
    setSidebarMode: (sidebar) => update((navigation) => ({ ...navigation, sidebar })),
    selectConversation: (conversationId) => update((navigation) => ({ ...navigation, conversationId })),
    selectProject: (projectId) => update((navigation) => ({ ...navigation, projectId })),
    openBrivets: (route) => update((navigation) => ({ ...navigation, view: 'brivets', brivet: route })),
    navigate: (change) => update((navigation) => ({ ...navigation, ...change })),
    followHash(hash) {
      if (!isBrivetsHash(hash)) return;
      update((navigation) => ({ ...navigation, view: 'brivets', brivet: parseBrivetPageHash(hash) }));
    },
    startHistory() {
      if (store.getState().recording) return;
      store.setState((state) => ({ ...state, recording: true }));
      update((navigation) => navigation);
    },
    step(direction) {
      const stepped = stepView(store.getState().history, direction);
      if (stepped) update((navigation) => applyViewState(navigation, stepped.state), stepped.history);
    },
  };
}

/** The page's own address: its hash, replaced in place through the page history. */
export function browserLocation(): PageLocation {
  return {
    get hash() {
      return window.location.hash;
    },
    replaceHash(hash) {
      window.history.replaceState(window.history.state, '', window.location.pathname + window.location.search + hash);
    },
  };
}

let appNavigator: Navigator | undefined;

/** The window's one navigator, made on first use; it follows the page's hash changes from then on. */
export function windowNavigator(): Navigator {
  if (!appNavigator) {
    const navigator = createNavigator(browserLocation());
    window.addEventListener('hashchange', () => navigator.followHash(window.location.hash));
    appNavigator = navigator;
  }
  return appNavigator;
}
