// Each worker's files take its own desktop session (see windowSessions.ts).
import { inject } from 'vitest';

const sessions = inject('windowSessions');
if (sessions.length > 0) {
  const worker = Number(process.env.VITEST_POOL_ID);
  const session = sessions[worker - 1];
  if (!session) throw new Error(`no desktop session for test worker ${process.env.VITEST_POOL_ID}`);
  Object.assign(process.env, session);
}
