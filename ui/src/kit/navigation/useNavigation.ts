import { useStore } from '../useStore';
import { windowNavigator, type NavigationState } from './navigator';

/** The selected part of the window's navigation; the component renders again only when it changes. */
export function useNavigation<S>(selector: (state: NavigationState) => S, isEqual?: (a: S, b: S) => boolean): S {
  return useStore(windowNavigator().store, selector, isEqual);
}
