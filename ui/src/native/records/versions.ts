// What the version store answers: a committed configuration with the commit
// that holds it, and the entries of a Brivet's history.
import type { BrivetConfiguration } from './workspace';

/** A configuration as committed, with the commit that holds it. */
export interface VersionRecord {
  brivet: BrivetConfiguration;
  revision: string;
}

export interface BrivetVersion {
  commit: string;
  version: string;
  timestamp: number;
  message: string;
}

/** Whether git can be found, and its version when it can. */
export interface NativeGitStatus {
  available: boolean;
  version: string | null;
}

export type GitStatus = (NativeGitStatus & { desktop: true }) | { available: false; desktop: false };
