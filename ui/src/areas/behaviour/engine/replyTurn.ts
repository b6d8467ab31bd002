// The seam a reply turn plugs into (declared beside the session's other
// dependencies, which it names), and the sentences a turn's end may carry.

export type { DiscussionBudget, ReplyTurn, ReplyTurnInput, TurnSession } from './dependencies';

/** Why a running batch was stopped when the page went away: coding runs on SSH hosts keep going. */
export const REMOTE_RUN_DETACHED = 'brivet:remote-run-detached';

/** Where a delivery ends while this build has no reply turn. */
export const REPLIES_UNAVAILABLE = 'Brivets cannot reply in this version of Brivet yet.';
