// Profile records for the page: read from a cache filled at start-up, written
// one at a time through the database. Older pages kept profiles in local
// storage with inline avatar images; start-up moves both into their stores.
import type { ChatScope, MediaReference } from '../journal/records';
import { SerialQueue } from '../../../kit/serialQueue';
import { deleteMedia, profileOwnerKey, resolveMedia, saveMedia } from './mediaClient';
import { loadProfiles, openProfileDatabase, putProfile } from './profileDatabase';
import {
  cutPrompt,
  isInlineAvatar,
  isProfileKey,
  profileKey,
  sanitizeProfile,
  type AvatarPreview,
  type ProfileRecord,
} from './profileRecord';

const UNAVAILABLE = 'Profile storage is unavailable.';
const WRITES = 'profiles';

/** The page's profile cache, its database handle and the one queue all writes go through. */
const profileCache = new Map<string, ProfileRecord>();
let profileDatabase: IDBDatabase | undefined;
const profileWriteQueue = new SerialQueue();

function localStorageOrNothing(): Storage | undefined {
  try {
    return window.localStorage;
  } catch {
    return undefined;
  }
}

function readLocalProfile(key: string): ProfileRecord | undefined {
  try {
    const text = localStorageOrNothing()?.getItem(key);
    return text === null || text === undefined ? undefined : sanitizeProfile(JSON.parse(text));
  } catch {
    return undefined;
  }
}

function localProfileKeys(): string[] {
  try {
    const storage = localStorageOrNothing();
    if (!storage) return [];
    const keys: string[] = [];
    for (let index = 0; index < storage.length; index++) {
      const key = storage.key(index);
      if (key !== null && isProfileKey(key)) keys.push(key);
    }
    return keys;
  } catch {
    return [];
  }
}

function removeLocalProfile(key: string): void {
  try {
    localStorageOrNothing()?.removeItem(key);
  } catch {
    // The entry stays; the database copy wins on the next start.
  }
}

// Views that show a profile (a Brivet's card, its page) follow every change
// of the cache, wherever the change was made.
let profileRevision = 0;
const profileListeners = new Set<() => void>();

function cacheProfile(key: string, record: ProfileRecord): void {
  profileCache.set(key, record);
  profileRevision += 1;
  for (const listener of profileListeners) listener();
}

/** Calls `listener` after every change of a cached profile; returns the function that stops it. */
export function subscribeProfiles(listener: () => void): () => void {
  profileListeners.add(listener);
  return () => profileListeners.delete(listener);
}

/** A number that grows with every change of a cached profile. */
export function profilesRevision(): number {
  return profileRevision;
}

async function writeProfile(key: string, record: ProfileRecord): Promise<void> {
  if (!profileDatabase) throw new Error(UNAVAILABLE);
  await putProfile(profileDatabase, key, record);
  cacheProfile(key, record);
}

/** The opening of the store, once started: writes wait for it, so none is refused or lost while it runs. */
let opening: Promise<void> | undefined;

function queued<T>(task: () => Promise<T>): Promise<T> {
  return profileWriteQueue.run(WRITES, async () => {
    await opening;
    return task();
  });
}

/** The record of a profile key: cached, else a not yet moved local copy, else empty. */
export function readProfile(key: string): ProfileRecord {
  return profileCache.get(key) ?? readLocalProfile(key) ?? {};
}

async function withResolvedUrls(owner: string, record: ProfileRecord): Promise<ProfileRecord> {
  if (!record.previews) return record;
  const previews = await Promise.all(
    record.previews.map(async (preview): Promise<AvatarPreview> => {
      if (record.avatar && preview.media.id === record.avatarMedia?.id) return { ...preview, url: record.avatar };
      try {
        return { ...preview, url: (await resolveMedia(owner, 'avatar', preview.media)).url };
      } catch {
        return { media: preview.media, prompt: preview.prompt };
      }
    }),
  );
  return { ...record, previews };
}

/** Brings one record up to date at start-up; reports whether the database now holds it. */
async function settleRecord(key: string, loaded: ProfileRecord, stored: boolean): Promise<boolean> {
  const owner = profileOwnerKey(key);
  let record = loaded;
  if (record.avatarMedia) {
    try {
      record = { ...record, avatar: (await resolveMedia(owner, 'avatar', record.avatarMedia)).url };
    } catch {
      // Shown without a working image; the reference stays for a later start.
    }
  } else if (isInlineAvatar(record.avatar)) {
    const saved = await saveMedia(owner, 'avatar', record.avatar).catch(() => undefined);
    if (saved) {
      const moved = { ...record, avatarMedia: saved.reference, avatar: saved.url };
      try {
        await writeProfile(key, moved);
        record = moved;
        stored = true;
      } catch {
        const shared = record.previews?.some((preview) => preview.media.id === saved.reference.id);
        if (!shared) await deleteMedia(owner, 'avatar', saved.reference).catch(() => undefined);
      }
    }
  }
  const avatarMedia = record.avatarMedia;
  if (avatarMedia && !record.previews?.some((preview) => preview.media.id === avatarMedia.id)) {
    const withPreview: ProfileRecord = {
      ...record,
      previews: [
        ...(record.previews ?? []),
        { media: avatarMedia, prompt: record.prompt ?? '', ...(record.avatar ? { url: record.avatar } : {}) },
      ],
    };
    try {
      await writeProfile(key, withPreview);
      record = withPreview;
      stored = true;
    } catch {
      // Kept as it was; the preview is added on a later start.
    }
  }
  cacheProfile(key, await withResolvedUrls(owner, record));
  return stored;
}

/**
 * Opens the profile database, fills the cache and moves profiles and inline
 * avatars of older pages into their stores. Never fails: without a database
 * the page reads local storage and profile writes are refused. Opened once:
 * a later call gets the same opening, so a view that reads profiles can wait
 * for them without the first paint waiting too.
 */
export function openProfileStore(): Promise<void> {
  opening ??= openStore();
  return opening;
}

async function openStore(): Promise<void> {
  let loaded: Map<string, ProfileRecord>;
  try {
    const database = await openProfileDatabase();
    try {
      loaded = await loadProfiles(database);
    } catch {
      // Writing without having read would replace records this page never saw.
      database.close();
      return;
    }
    profileDatabase = database;
  } catch {
    return;
  }
  for (const [key, record] of loaded) profileCache.set(key, record);

  const inLocalStorage = new Set(localProfileKeys());
  const moved = new Set<string>();
  for (const key of inLocalStorage) {
    if (profileCache.has(key)) continue;
    const record = readLocalProfile(key);
    if (!record) continue;
    profileCache.set(key, record);
    moved.add(key);
  }

  for (const key of [...profileCache.keys()]) {
    try {
      let stored = await settleRecord(key, profileCache.get(key)!, loaded.has(key));
      if (moved.has(key) && !stored) {
        await writeProfile(key, profileCache.get(key)!);
        stored = true;
      }
      if (inLocalStorage.has(key) && stored) removeLocalProfile(key);
    } catch {
      // This profile stays as read; the next start tries again.
    }
  }
}

/** Counts a participant's tokens; anything but a non-negative whole number is ignored, as are failures. */
export function addProfileTokens(scope: ChatScope, participantId: string, tokens: number): Promise<void> {
  if (!Number.isSafeInteger(tokens) || tokens < 0) return Promise.resolve();
  const key = profileKey(scope, participantId);
  return queued(async () => {
    const record = readProfile(key);
    await writeProfile(key, {
      ...record,
      totalTokens: (record.totalTokens ?? 0) + tokens,
      tokensSince: record.tokensSince ?? new Date().toISOString(),
    });
  }).catch(() => undefined);
}

export function saveAvatarPrompt(key: string, prompt: string): Promise<void> {
  return queued(() => writeProfile(key, { ...readProfile(key), prompt: cutPrompt(prompt) }));
}

/** Stores an image as the newest avatar candidate, with the prompt it was made from. */
export function addAvatarPreview(key: string, dataUrl: string, prompt: string): Promise<ProfileRecord> {
  if (!isInlineAvatar(dataUrl)) return Promise.reject(new Error('Invalid avatar image.'));
  return queued(async () => {
    const record = readProfile(key);
    const owner = profileOwnerKey(key);
    const saved = await saveMedia(owner, 'avatar', dataUrl);
    const earlier = record.previews ?? [];
    const next: ProfileRecord = {
      ...record,
      previews: [
        ...earlier.filter((preview) => preview.media.id !== saved.reference.id),
        { media: saved.reference, url: saved.url, prompt: cutPrompt(prompt) },
      ],
    };
    try {
      await writeProfile(key, next);
    } catch (error) {
      const inUse =
        record.avatarMedia?.id === saved.reference.id ||
        earlier.some((preview) => preview.media.id === saved.reference.id);
      if (!inUse) await deleteMedia(owner, 'avatar', saved.reference).catch(() => undefined);
      throw error;
    }
    return next;
  });
}

function findPreview(record: ProfileRecord, mediaId: string): AvatarPreview | undefined {
  return record.previews?.find((preview) => preview.media.id === mediaId);
}

/** Makes a candidate the avatar. */
export function chooseAvatarPreview(key: string, mediaId: string): Promise<ProfileRecord> {
  return queued(async () => {
    const record = readProfile(key);
    const preview = findPreview(record, mediaId);
    if (!preview) throw new Error('This preview is no longer available.');
    const resolved = await resolveMedia(profileOwnerKey(key), 'avatar', preview.media);
    const next = { ...record, avatarMedia: resolved.reference, avatar: resolved.url };
    await writeProfile(key, next);
    return next;
  });
}

function withoutPreview(record: ProfileRecord, media: MediaReference): ProfileRecord {
  const next: ProfileRecord = {
    ...record,
    previews: (record.previews ?? []).filter((preview) => preview.media.id !== media.id),
  };
  if (record.avatarMedia?.id === media.id) {
    delete next.avatar;
    delete next.avatarMedia;
  }
  return next;
}

/** Removes a candidate (and the avatar, when it is that image) and deletes its image. */
export function deleteAvatarPreview(key: string, mediaId: string): Promise<ProfileRecord> {
  return queued(async () => {
    const record = readProfile(key);
    const preview = findPreview(record, mediaId);
    if (!preview) return record;
    const next = withoutPreview(record, preview.media);
    await writeProfile(key, next);
    try {
      await deleteMedia(profileOwnerKey(key), 'avatar', preview.media);
    } catch (error) {
      await writeProfile(key, record).catch(() => undefined);
      throw error;
    }
    return next;
  });
}
