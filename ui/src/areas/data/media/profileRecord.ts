// The per-participant profile record: avatar, avatar candidates with their
// prompts, the last avatar prompt and a token count. Whatever is read is
// reduced to exactly these fields.
import type { ChatScope, MediaReference } from '../journal/records';
import { isMediaReference, isPlainObject } from '../journal/records';

export const PROFILE_KEY_PREFIX = 'brivet:profile:v1:';
const MAX_PROMPT = 4_000;

/** The only inline avatar form accepted: a PNG, JPEG or WebP data URL. */
export const INLINE_AVATAR_PATTERN = /^data:image\/(png|jpeg|webp);base64,[A-Za-z0-9+/=]+$/;

export interface AvatarPreview {
  media: MediaReference;
  prompt: string;
  /** Where the window shows it; kept in memory only. */
  url?: string;
}

export interface ProfileRecord {
  /** In memory the displayable avatar; stored only as an inline image of an old record. */
  avatar?: string;
  avatarMedia?: MediaReference;
  previews?: AvatarPreview[];
  prompt?: string;
  totalTokens?: number;
  tokensSince?: string;
}

export function profileKey(scope: ChatScope, participantId: string): string {
  return PROFILE_KEY_PREFIX + JSON.stringify([scope.apiOrigin, scope.workspaceId, scope.userId, participantId]);
}

/**
 * Whether a storage key is a profile key itself. Other per-participant state
 * is kept under keys that merely begin with a profile key.
 */
export function isProfileKey(key: string): boolean {
  if (!key.startsWith(PROFILE_KEY_PREFIX)) return false;
  const rest = key.slice(PROFILE_KEY_PREFIX.length);
  try {
    const parts: unknown = JSON.parse(rest);
    return (
      Array.isArray(parts) &&
      parts.length === 4 &&
      parts.every((part) => typeof part === 'string') &&
      JSON.stringify(parts) === rest
    );
  } catch {
    return false;
  }
}

export function cutPrompt(prompt: string): string {
  return prompt.slice(0, MAX_PROMPT);
}

export function isInlineAvatar(value: unknown): value is string {
  return typeof value === 'string' && INLINE_AVATAR_PATTERN.test(value);
}

export function sanitizeProfile(value: unknown): ProfileRecord {
  if (!isPlainObject(value)) return {};
  const record: ProfileRecord = {};
  if (Array.isArray(value.previews)) {
    record.previews = value.previews.flatMap((entry: unknown) =>
      isPlainObject(entry) && isMediaReference(entry.media) && typeof entry.prompt === 'string'
        ? [{ media: entry.media, prompt: cutPrompt(entry.prompt) }]
        : [],
    );
  }
  if (isInlineAvatar(value.avatar)) record.avatar = value.avatar;
  if (isMediaReference(value.avatarMedia)) record.avatarMedia = value.avatarMedia;
  if (Number.isSafeInteger(value.totalTokens) && (value.totalTokens as number) >= 0) {
    record.totalTokens = value.totalTokens as number;
  }
  if (typeof value.tokensSince === 'string') record.tokensSince = value.tokensSince;
  if (typeof value.prompt === 'string') record.prompt = cutPrompt(value.prompt);
  return record;
}

/** What is written to the database: no URLs, and no inline avatar once the avatar is a stored image. */
export function storedProfile(record: ProfileRecord): ProfileRecord {
  const stored = sanitizeProfile(record);
  if (stored.avatarMedia) delete stored.avatar;
  return stored;
}
