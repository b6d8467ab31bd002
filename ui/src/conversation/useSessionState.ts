import { useSyncExternalStore } from 'react';
import type { BrivetChatSession } from '../engine/session';
import type { SessionState } from '../engine/types';

/** The session's state, rendered again on every change of it. */
export function useSessionState(session: BrivetChatSession): SessionState {
  return useSyncExternalStore(
    (listener) => session.subscribe(listener),
    () => session.snapshot(),
  );
}
