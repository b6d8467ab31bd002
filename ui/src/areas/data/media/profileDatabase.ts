// The indexed database "brivet-profiles": one object store of profile
// records under their profile keys.
import { sanitizeProfile, storedProfile, type ProfileRecord } from './profileRecord';

const DATABASE = 'brivet-profiles';
const STORE = 'profiles';

/** The platform's error with its own sentence when it has one, else ours. */
function failure(error: unknown, fallback: string): Error {
  if (error instanceof Error) return error;
  const message = (error as { message?: unknown } | null)?.message;
  return new Error(typeof message === 'string' && message !== '' ? message : fallback);
}

export function openProfileDatabase(): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    let request: IDBOpenDBRequest;
    try {
      request = indexedDB.open(DATABASE, 1);
    } catch (error) {
      reject(failure(error, 'Could not open profile storage.'));
      return;
    }
    request.onupgradeneeded = () => {
      if (!request.result.objectStoreNames.contains(STORE)) request.result.createObjectStore(STORE);
    };
    request.onblocked = () => reject(new Error('Profile storage upgrade is blocked.'));
    request.onerror = () => reject(failure(request.error, 'Could not open profile storage.'));
    request.onsuccess = () => resolve(request.result);
  });
}

/** Every stored record, sanitised, by profile key. */
export function loadProfiles(database: IDBDatabase): Promise<Map<string, ProfileRecord>> {
  return new Promise((resolve, reject) => {
    const records = new Map<string, ProfileRecord>();
    let transaction: IDBTransaction;
    try {
      transaction = database.transaction(STORE, 'readonly');
    } catch (error) {
      reject(failure(error, 'Could not load profiles.'));
      return;
    }
    const cursor = transaction.objectStore(STORE).openCursor();
    cursor.onsuccess = () => {
      const current = cursor.result;
      if (!current) return;
      if (typeof current.key === 'string') records.set(current.key, sanitizeProfile(current.value));
      current.continue();
    };
    transaction.oncomplete = () => resolve(records);
    transaction.onabort = () => reject(failure(transaction.error, 'Could not load profiles.'));
  });
}

/** Puts the stored form of the record under its key; resolves once the transaction has completed. */
export function putProfile(database: IDBDatabase, key: string, record: ProfileRecord): Promise<void> {
  return new Promise((resolve, reject) => {
    let transaction: IDBTransaction;
    try {
      transaction = database.transaction(STORE, 'readwrite');
      transaction.objectStore(STORE).put(storedProfile(record), key);
    } catch (error) {
      reject(failure(error, 'Could not save profile.'));
      return;
    }
    transaction.oncomplete = () => resolve();
    transaction.onabort = () => reject(failure(transaction.error, 'Could not save profile.'));
  });
}
