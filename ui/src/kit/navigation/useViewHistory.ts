import { useEffect } from 'react';
import { windowNavigator, type NavigationState } from './navigator';
import { useNavigation } from './useNavigation';
import type { StepDirection } from './viewHistory';

export interface ViewHistoryControls {
  canGoBack: boolean;
  canGoForward: boolean;
  step: (direction: StepDirection) => void;
}

const canGoBackOf = (state: NavigationState) => state.canGoBack;
const canGoForwardOf = (state: NavigationState) => state.canGoForward;

/** Back and forward through the visited views; visits are recorded from the moment `enabled` first holds. */
export function useViewHistory(enabled: boolean): ViewHistoryControls {
  const navigator = windowNavigator();
  useEffect(() => {
    if (enabled) navigator.startHistory();
  }, [enabled, navigator]);
  return {
    canGoBack: useNavigation(canGoBackOf),
    canGoForward: useNavigation(canGoForwardOf),
    step: (direction) => navigator.step(direction),
  };
}
