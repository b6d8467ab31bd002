// The sentences of discussions, as the owner and the Brivets see them.
export const DISCUSSION_NOT_NEEDED = 'No discussion reply is needed for this delivery.';
export const DISCUSSION_REPLY_STOPPED = 'Discussion reply stopped.';
export const FLAGGED_FOR_DISCUSSION = 'Flagged for discussion.';
export const DISCUSSION_NOT_STARTED = 'A discussion is already active or this message has been discussed.';
export const DISCUSSION_ENDED = 'The discussion ended.';
