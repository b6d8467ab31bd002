import { defineConfig } from 'vitest/config';
import { workerCount } from './e2e/support/windowSessions';

// End-to-end tests start the real executable under Xvfb and drive its webview
// through WebKitWebDriver. They run one file at a time in the session they
// were started in, or, with BRIVET_E2E_WORKERS set, that many files at a time,
// each worker in a desktop session of its own (e2e/support/windowSessions.ts).
const workers = workerCount();

export default defineConfig({
  test: {
    environment: 'node',
    include: ['e2e/**/*.e2e.ts'],
    testTimeout: 60_000,
    hookTimeout: 60_000,
    fileParallelism: workers > 1,
    maxWorkers: workers,
    minWorkers: 1,
    pool: 'forks',
    globalSetup: ['e2e/support/windowSessions.setup.ts'],
    setupFiles: ['e2e/support/useWindowSession.ts'],
  },
});
