import { createHash } from 'node:crypto';
import { IDBFactory, IDBObjectStore } from 'fake-indexeddb';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeHost, type FakeHost } from '../../../native/testing/fakeHost';

const SCOPE = { workspaceId: 'w1', userId: 'u1', apiOrigin: 'local' };
const KEY = 'brivet:profile:v1:["local","w1","u1","persephone"]';
const OWNER = `profile:${KEY}`;

const PNG_A = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAA';
const PNG_B = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAB';
const sha256 = (dataUrl: string) =>
  createHash('sha256')
    .update(Buffer.from(dataUrl.split(',')[1]!, 'base64'))
    .digest('hex');
const referenceOf = (dataUrl: string) => ({
  id: sha256(dataUrl),
  mimeType: 'image/png',
  byteLength: Buffer.from(dataUrl.split(',')[1]!, 'base64').length,
});
const urlOf = (dataUrl: string) => `brivet://media/media/${sha256(dataUrl)}.png`;

/** The native media store, by owner and image id. */
function mediaCommands(files: Map<string, { id: string; byteLength: number }>) {
  const stored = (owner: string, id: string, byteLength: number) => ({
    id,
    mimeType: 'image/png',
    byteLength,
    path: `/media/${id}.png`,
    owner,
  });
  return {
    media_save: ({ ownerKey, dataUrl }: Record<string, unknown>) => {
      const reference = referenceOf(dataUrl as string);
      files.set(`${ownerKey as string} ${reference.id}`, reference);
      const { owner: _owner, ...answer } = stored(ownerKey as string, reference.id, reference.byteLength);
      return answer;
    },
    media_path: ({ ownerKey, id }: Record<string, unknown>) => {
      const file = files.get(`${ownerKey as string} ${id as string}`);
      if (!file) throw 'Media storage: could not verify saved media.';
      return { id: file.id, mimeType: 'image/png', byteLength: file.byteLength, path: `/media/${file.id}.png` };
    },
    media_delete: ({ ownerKey, id }: Record<string, unknown>) => {
      files.delete(`${ownerKey as string} ${id as string}`);
      return null;
    },
  };
}

let host: FakeHost;
let files: Map<string, { id: string; byteLength: number }>;

beforeEach(() => {
  vi.resetModules();
  globalThis.indexedDB = new IDBFactory();
  localStorage.clear();
  files = new Map();
  host = installFakeHost(mediaCommands(files));
});

afterEach(() => {
  host.remove();
  vi.restoreAllMocks();
  localStorage.clear();
});

const profiles = () => import('./profileStore');

async function databaseRecords(): Promise<Record<string, unknown>> {
  const { openProfileDatabase } = await import('./profileDatabase');
  const database = await openProfileDatabase();
  const records: Record<string, unknown> = {};
  await new Promise<void>((resolve) => {
    const cursor = database.transaction('profiles').objectStore('profiles').openCursor();
    cursor.onsuccess = () => {
      if (!cursor.result) return resolve();
      records[cursor.result.key as string] = cursor.result.value;
      cursor.result.continue();
    };
  });
  database.close();
  return records;
}

async function seedDatabase(records: Record<string, unknown>): Promise<void> {
  const { openProfileDatabase } = await import('./profileDatabase');
  const database = await openProfileDatabase();
  const transaction = database.transaction('profiles', 'readwrite');
  for (const [key, value] of Object.entries(records)) transaction.objectStore('profiles').put(value, key);
  await new Promise((resolve) => (transaction.oncomplete = resolve));
  database.close();
}

describe('opening the profile store', () => {
  it('moves an older local profile with an inline avatar into the database and the media store', async () => {
    localStorage.setItem(KEY, JSON.stringify({ avatar: PNG_A, prompt: 'a fox', totalTokens: 7, colour: 'red' }));
    const store = await profiles();
    await store.openProfileStore();

    const reference = referenceOf(PNG_A);
    expect(await databaseRecords()).toEqual({
      [KEY]: {
        avatarMedia: reference,
        previews: [{ media: reference, prompt: 'a fox' }],
        prompt: 'a fox',
        totalTokens: 7,
      },
    });
    expect(localStorage.getItem(KEY)).toBeNull();
    expect(files.has(`${OWNER} ${reference.id}`)).toBe(true);
    expect(store.readProfile(KEY)).toMatchObject({
      avatar: urlOf(PNG_A),
      previews: [{ media: reference, prompt: 'a fox', url: urlOf(PNG_A) }],
    });
  });

  it('keeps the database copy of a profile found in both places and drops the local one', async () => {
    await seedDatabase({ [KEY]: { prompt: 'from the database' } });
    localStorage.setItem(KEY, JSON.stringify({ prompt: 'from local storage' }));
    const store = await profiles();
    await store.openProfileStore();
    expect(store.readProfile(KEY)).toEqual({ prompt: 'from the database' });
    expect(localStorage.getItem(KEY)).toBeNull();
  });

  it('leaves other per-participant state that shares the profile prefix alone', async () => {
    const draftKey = `${KEY}:draft`;
    localStorage.setItem(draftKey, JSON.stringify({ text: 'half a thought' }));
    localStorage.setItem('brivet:profile:v1:not-json', '{}');
    const store = await profiles();
    await store.openProfileStore();
    expect(localStorage.getItem(draftKey)).toBe(JSON.stringify({ text: 'half a thought' }));
    expect(localStorage.getItem('brivet:profile:v1:not-json')).toBe('{}');
    expect(await databaseRecords()).toEqual({});
  });

  it('stores a record that has both an inline avatar and a stored one without the inline image', async () => {
    const reference = referenceOf(PNG_B);
    files.set(`${OWNER} ${reference.id}`, reference);
    await seedDatabase({ [KEY]: { avatar: PNG_A, avatarMedia: reference } });
    const store = await profiles();
    await store.openProfileStore();
    expect(await databaseRecords()).toEqual({
      [KEY]: { avatarMedia: reference, previews: [{ media: reference, prompt: '' }] },
    });
    expect(store.readProfile(KEY).avatar).toBe(urlOf(PNG_B));
  });

  it('keeps a local profile whose avatar cannot be stored, with its inline image', async () => {
    host.handlers.media_save = () => {
      throw 'Media storage: application data directory is unavailable.';
    };
    localStorage.setItem(KEY, JSON.stringify({ avatar: PNG_A }));
    const store = await profiles();
    await store.openProfileStore();
    expect(await databaseRecords()).toEqual({ [KEY]: { avatar: PNG_A } });
    expect(localStorage.getItem(KEY)).toBeNull();
  });

  it('starts without a database, reading local storage and refusing writes', async () => {
    globalThis.indexedDB = undefined as never;
    localStorage.setItem(KEY, JSON.stringify({ prompt: 'still readable' }));
    const store = await profiles();
    await expect(store.openProfileStore()).resolves.toBeUndefined();
    expect(store.readProfile(KEY)).toEqual({ prompt: 'still readable' });
    await expect(store.addAvatarPreview(KEY, PNG_A, 'x')).rejects.toThrow('Profile storage is unavailable.');
    await expect(store.saveAvatarPrompt(KEY, 'x')).rejects.toThrow('Profile storage is unavailable.');
    await expect(store.addProfileTokens(SCOPE, 'persephone', 5)).resolves.toBeUndefined();
    expect(localStorage.getItem(KEY)).toBe(JSON.stringify({ prompt: 'still readable' }));
  });
});

describe('avatar candidates', () => {
  async function openStore() {
    const store = await profiles();
    await store.openProfileStore();
    return store;
  }

  it('refuses anything but a PNG, JPEG or WebP data URL before storing', async () => {
    const store = await openStore();
    for (const dataUrl of ['data:image/gif;base64,R0lGODlh', 'data:image/png;base64,', 'https://x/y.png']) {
      await expect(store.addAvatarPreview(KEY, dataUrl, 'x')).rejects.toThrow('Invalid avatar image.');
    }
    expect(host.callsOf('media_save')).toEqual([]);
  });

  it('keeps one candidate per image, moved to the end with its latest prompt', async () => {
    const store = await openStore();
    await store.addAvatarPreview(KEY, PNG_A, 'first');
    await store.addAvatarPreview(KEY, PNG_B, 'second');
    await store.addAvatarPreview(KEY, PNG_A, 'x'.repeat(4_100));
    const previews = store.readProfile(KEY).previews!;
    expect(previews.map((preview) => [preview.media.id, preview.prompt.length])).toEqual([
      [sha256(PNG_B), 6],
      [sha256(PNG_A), 4_000],
    ]);
    expect(previews[1]!.url).toBe(urlOf(PNG_A));
  });

  it('deletes the image of a candidate whose record could not be written', async () => {
    const store = await openStore();
    const failingPut = vi.spyOn(IDBObjectStore.prototype, 'put').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    await expect(store.addAvatarPreview(KEY, PNG_A, 'x')).rejects.toThrow('full');
    failingPut.mockRestore();
    expect(host.callsOf('media_delete')).toEqual([
      { ownerKey: OWNER, purpose: 'avatar', id: sha256(PNG_A), mimeType: 'image/png' },
    ]);
    expect(store.readProfile(KEY)).toEqual({});
  });

  it('chooses a candidate as the avatar and clears the avatar when that candidate is deleted', async () => {
    const store = await openStore();
    await store.addAvatarPreview(KEY, PNG_A, 'fox');
    await expect(store.chooseAvatarPreview(KEY, sha256(PNG_B))).rejects.toThrow('This preview is no longer available.');
    await store.chooseAvatarPreview(KEY, sha256(PNG_A));
    expect(store.readProfile(KEY)).toMatchObject({ avatar: urlOf(PNG_A), avatarMedia: referenceOf(PNG_A) });

    await store.deleteAvatarPreview(KEY, sha256(PNG_A));
    expect(store.readProfile(KEY)).toEqual({ previews: [] });
    expect(files.size).toBe(0);
    expect(await databaseRecords()).toEqual({ [KEY]: { previews: [] } });
  });

  it('tells the views that follow profiles of an avatar chosen anywhere', async () => {
    const store = await openStore();
    await store.addAvatarPreview(KEY, PNG_A, 'fox');
    const seen: unknown[] = [];
    const stop = store.subscribeProfiles(() => seen.push(store.readProfile(KEY).avatar));
    await store.chooseAvatarPreview(KEY, sha256(PNG_A));
    stop();
    await store.deleteAvatarPreview(KEY, sha256(PNG_A));
    expect(seen).toEqual([urlOf(PNG_A)]);
  });

  it('restores the record when the image cannot be deleted', async () => {
    const store = await openStore();
    await store.addAvatarPreview(KEY, PNG_A, 'fox');
    await store.chooseAvatarPreview(KEY, sha256(PNG_A));
    const before = store.readProfile(KEY);
    host.handlers.media_delete = () => {
      throw 'Media storage: could not remove old media.';
    };
    await expect(store.deleteAvatarPreview(KEY, sha256(PNG_A))).rejects.toBe(
      'Media storage: could not remove old media.',
    );
    expect(store.readProfile(KEY)).toEqual(before);
    expect(await databaseRecords()).toEqual({
      [KEY]: { avatarMedia: referenceOf(PNG_A), previews: [{ media: referenceOf(PNG_A), prompt: 'fox' }] },
    });
  });
});

describe('token counts', () => {
  it('adds whole non-negative counts one after another and ignores the rest', async () => {
    const store = await profiles();
    await store.openProfileStore();
    await Promise.all([
      store.addProfileTokens(SCOPE, 'persephone', 10),
      store.addProfileTokens(SCOPE, 'persephone', -1),
      store.addProfileTokens(SCOPE, 'persephone', 1.5),
      store.addProfileTokens(SCOPE, 'persephone', 5),
    ]);
    const record = store.readProfile(KEY);
    expect(record.totalTokens).toBe(15);
    expect(Date.parse(record.tokensSince!)).not.toBeNaN();
  });

  it('counts made while the store is still opening wait for it and add to the stored record', async () => {
    await seedDatabase({ [KEY]: { prompt: 'a fox', totalTokens: 7, tokensSince: '2026-01-01T00:00:00.000Z' } });
    const store = await profiles();
    const opening = store.openProfileStore();
    await store.addProfileTokens(SCOPE, 'persephone', 5);
    await opening;
    expect(store.readProfile(KEY)).toMatchObject({ prompt: 'a fox', totalTokens: 12 });
    expect((await databaseRecords())[KEY]).toMatchObject({ prompt: 'a fox', totalTokens: 12 });
  });
});

describe('the media client', () => {
  const reference = referenceOf(PNG_A);

  it('refuses an invalid reference before calling the native side', async () => {
    const { deleteMedia, resolveMedia } = await import('./mediaClient');
    for (const bad of [{ ...reference, id: reference.id.toUpperCase() }, { ...reference, extra: 1 }, null]) {
      await expect(resolveMedia(OWNER, 'avatar', bad)).rejects.toThrow('Invalid media reference.');
      await expect(deleteMedia(OWNER, 'avatar', bad)).rejects.toThrow('Invalid media reference.');
    }
    expect(host.calls).toEqual([]);
  });

  it.each([
    ['no path', { ...reference, path: '' }],
    ['a bad id', { ...reference, id: 'x', path: '/m/x.png' }],
    ['nothing', null],
  ])('refuses an answer with %s', async (_case, answer) => {
    host.handlers.media_save = () => answer;
    const { saveMedia } = await import('./mediaClient');
    await expect(saveMedia(OWNER, 'avatar', PNG_A)).rejects.toThrow('Media storage returned an invalid response.');
  });

  it('files chat images under their message', async () => {
    const { chatImageUrl, deleteChatImage } = await import('./mediaClient');
    const owner = 'chat:["local","w1","u1","c1","m1"]';
    files.set(`${owner} ${reference.id}`, reference);
    expect((await chatImageUrl(SCOPE, 'c1', 'm1', reference)).url).toBe(urlOf(PNG_A));
    await deleteChatImage(SCOPE, 'c1', 'm1', reference);
    expect(host.callsOf('media_delete')).toEqual([
      { ownerKey: owner, purpose: 'chat-image', id: reference.id, mimeType: 'image/png' },
    ]);
  });
});
