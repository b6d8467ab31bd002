import { useMemo, useSyncExternalStore } from 'react';
import type { BrivetChatSession } from '../../areas/behaviour/engine/session';
import type { SessionState } from '../../areas/data/conversations/types';
import { perFrame } from './framedState';

/** The session's state, drawn again at most once a frame however often it changes. */
export function useSessionState(session: BrivetChatSession): SessionState {
  const framed = useMemo(
    () => perFrame({ snapshot: () => session.snapshot(), subscribe: (listener) => session.subscribe(listener) }),
    [session],
  );
  return useSyncExternalStore(framed.subscribe, framed.snapshot);
}
