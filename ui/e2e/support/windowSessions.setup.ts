// Global set-up of the window tests: a desktop session per worker when asked for.
import type { TestProject } from 'vitest/node';
import { ownSessions, startWindowSessions, workerCount } from './windowSessions';

export default async function setup(project: TestProject): Promise<(() => void) | undefined> {
  if (!ownSessions()) {
    project.provide('windowSessions', []);
    return undefined;
  }
  const started = await startWindowSessions(workerCount());
  project.provide('windowSessions', started.sessions);
  return () => started.stop();
}
