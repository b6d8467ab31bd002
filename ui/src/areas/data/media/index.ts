// Stored media and profiles: the media client, the profile store, avatar
// generation and speech, and the views that show them.
export { AvatarPreviews } from './AvatarPreviews';
export { LocalImageThumbnail } from './LocalImageThumbnail';
export { ReadAloud } from './ReadAloud';
export { SavedChatImages } from './SavedChatImages';
export { VoicePreviewButton } from './VoicePreviewButton';
export { canGeneratePreview, generateAvatarImage, generateAvatarPreview } from './avatarGeneration';
export {
  CHAT_IMAGE_UNAVAILABLE,
  chatImagesKey,
  isLocalImagePath,
  localImageName,
  resolveChatImages,
  type ShownChatImage,
} from './chatImages';
export {
  chatImageOwnerKey,
  chatImageUrl,
  deleteChatImage,
  deleteMedia,
  parseStoredMedia,
  profileOwnerKey,
  resolveMedia,
  resolveMedia as mediaUrl,
  saveMedia,
  type MediaHandle,
} from './mediaClient';
export {
  INLINE_AVATAR_PATTERN,
  profileKey,
  sanitizeProfile,
  type AvatarPreview,
  type ProfileRecord,
} from './profileRecord';
export {
  addAvatarPreview,
  addProfileTokens,
  chooseAvatarPreview,
  deleteAvatarPreview,
  openProfileStore,
  readProfile,
  saveAvatarPrompt,
  subscribeProfiles,
} from './profileStore';
export { useProfile } from './useProfile';
export { useSpeech, type Speech } from './useSpeech';
export {
  READ_ALOUD_LIMIT,
  VOICE_PREVIEW_TEXT,
  VOICE_PROVIDERS,
  readAloudNote,
  readAloudText,
  speak,
  voiceKeyNote,
  type VoiceProvider,
} from './voice';
