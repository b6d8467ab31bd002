// The Brivet command language, loaded on demand by the page's entry and the
// conversation engine.
import { isDesktop } from '../../../native';
import { executeOwnerCli } from './executeBrivetCli';
import { listenForCliRequests } from './listener';
import type { CliSessions } from './services';

export { executeBrivetCli, executeBrivetCliWith } from './executeBrivetCli';
export { checkCliZeusPolicy } from './checks';
export type { BrivetCliContext } from './context';
export type { CliServices, CliSession, CliSessions } from './services';

/** Serves the command socket as the owner; outside the desktop app there is no socket. */
export async function startBrivetCli(sessions: CliSessions): Promise<void> {
  if (!isDesktop()) return;
  await listenForCliRequests((request) => executeOwnerCli(sessions, request));
}
