import { useSyncExternalStore } from 'react';
import type { ProfileRecord } from './profileRecord';
import { profilesRevision, readProfile, subscribeProfiles } from './profileStore';

/** A profile as the store holds it now, drawn again whenever it changes (an avatar chosen anywhere). */
export function useProfile(key: string): ProfileRecord {
  useSyncExternalStore(subscribeProfiles, profilesRevision);
  return readProfile(key);
}
