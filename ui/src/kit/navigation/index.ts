// The view and route model of the window: which view shows, what is selected,
// the Brivet page routes in the hash, and back and forward.
export {
  BRIVETS_DIRECTORY_HASH,
  brivetPageHash,
  isBrivetsHash,
  parseBrivetPageHash,
  type BrivetPage,
  type BrivetRoute,
} from './brivetRoutes';
export {
  SIDEBAR_MODES,
  VIEWS,
  viewStateOf,
  type Navigation,
  type SidebarMode,
  type ViewName,
  type ViewState,
} from './viewState';
export { MAX_HISTORY, type StepDirection, type ViewHistory } from './viewHistory';
export {
  browserLocation,
  createNavigator,
  windowNavigator,
  type NavigationState,
  type Navigator,
  type PageLocation,
} from './navigator';
export { useNavigation } from './useNavigation';
export { useViewHistory, type ViewHistoryControls } from './useViewHistory';
