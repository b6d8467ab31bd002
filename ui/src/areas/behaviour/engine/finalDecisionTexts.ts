// The sentences of the final decision on a Brivet's answer.

export const CHOSE_SILENCE = 'Behavior chose silence.';
export const UNKNOWN_RESPONSE_NODE = 'The event response referenced an unknown behavior-tree node.';
export const SETUP_NOT_ALLOWED = 'Only the appointed Chief of Staff can guide agent setup for the owner.';
export const AVATAR_BEFORE_AGENT = 'Create the agent before offering its avatar generator.';
export const CLI_UNAVAILABLE = 'Brivet CLI actions are unavailable in this conversation.';
export const DELETION_AWAITING = 'A deletion is already awaiting confirmation.';
export const ZEUS_UNAVAILABLE = 'Zeus mode requests are unavailable in this conversation.';
export const zeusRequestText = (reason: string) => `I’m requesting Zeus mode. ${reason}`;
export const MODERATION_UNAVAILABLE = 'Message moderation is unavailable for this Brivet in this conversation.';
export const deletedText = (count: number) =>
  `Deleted ${count} ${count === 1 ? 'message' : 'messages'} before your request.`;
export const NOTHING_TO_DELETE = 'There are no earlier messages to delete.';
export const DELETION_CANCELED = 'Deletion canceled. No messages were deleted.';
export const EXTROVERSION_WITHHELD =
  'Your previous reply proposed an Extroversion change in prose, so it was withheld. Re-evaluate the current manager message. If it requests that change, return only the settings JSON document with the new extroversion value. Otherwise return exactly <brivet-silent>.';
export const EXTROVERSION_NOT_SAVED =
  'No settings change was saved. The previous reply proposed an Extroversion change without a settings action.';
export const EXTROVERSION_UPDATE_MISSING =
  'No settings change was saved. The Brivet did not return an Extroversion update.';
export const SETTINGS_NOT_ALLOWED =
  'Only a request addressed to this Brivet by a hierarchical manager can change settings.';
export const DM_UNAVAILABLE = 'DM delivery is unavailable for this event.';
export const INVALID_DM_ACTION = 'The agent returned an invalid DM action.';
export const INVALID_DM_RECIPIENT = 'The agent returned an invalid DM recipient or body.';
export const UNSOLICITED_DM = 'No matching behavior authorized an unsolicited DM.';
export const DM_QUEUED = 'DM queued.';
export const NO_VALID_DECISION = 'The Brivet returned no valid event decision.';
export const NO_PUBLIC_RESPONSE = 'No public response requested by this event or matching behavior.';
export const SETTINGS_SAVED = 'Settings saved.';
export const NO_RESPONSE = 'No response or action.';
export const DISCUSSION_LIMIT = 'Discussion reply limit reached.';
export const TOOLS_WITHOUT_FOLLOW_UP = (name: string) =>
  `${name} did not add a follow-up response. The tool results are saved.`;
export const CONTEXT_TOOLS_LABEL = 'Project/supervisor tools';
