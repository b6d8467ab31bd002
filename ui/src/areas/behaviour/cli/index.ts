// The Brivet command language, loaded on demand by the page's entry and the
// conversation engine.
import { hostBackend } from '../../../native/backend';
import { executeOwnerCli } from './executeBrivetCli';
import { listenForCliRequests } from './listener';
import type { CliSessions } from './services';

export { executeBrivetCli, executeBrivetCliWith } from './executeBrivetCli';
export { checkCliZeusPolicy } from './checks';
export type { BrivetCliContext } from './context';
export type { CliServices, CliSession, CliSessions } from './services';

type CliServer = (sessions: CliSessions) => Promise<void>;

// Outside the desktop app there is no socket to serve.
const cliServer = hostBackend<CliServer>({
  desktop: (sessions) => listenForCliRequests((request) => executeOwnerCli(sessions, request)),
  preview: async () => {},
});

/** Serves the command socket as the owner. */
export async function startBrivetCli(sessions: CliSessions): Promise<void> {
  await cliServer()(sessions);
}
