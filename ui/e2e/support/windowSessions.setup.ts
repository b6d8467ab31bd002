// Global set-up of the window tests: a desktop session per worker when they run side by side.
import type { TestProject } from 'vitest/node';
import { startWindowSessions, workerCount } from './windowSessions';

export default async function setup(project: TestProject): Promise<(() => void) | undefined> {
  const count = workerCount();
  if (count === 1) {
    project.provide('windowSessions', []);
    return undefined;
  }
  const started = await startWindowSessions(count);
  project.provide('windowSessions', started.sessions);
  return () => started.stop();
}
