// How the configuration versions read in the profile card and the versions dialog.
import type { BrivetVersion } from '../../../areas/data/versions';

const DATE_TIME = new Intl.DateTimeFormat(undefined, { dateStyle: 'medium', timeStyle: 'short' });

export function versionTitle(entry: BrivetVersion): string {
  return `${entry.version} · ${entry.message}`;
}

/** The local date and time of a commit; `timestamp` is in seconds. */
export function versionTime(entry: BrivetVersion): string {
  return DATE_TIME.format(entry.timestamp * 1000);
}

/** The newest version's label, shown beside the handle. */
export function currentVersionLabel(history: readonly BrivetVersion[] | undefined): string | undefined {
  return history?.[0]?.version;
}
