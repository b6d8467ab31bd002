import tailwindcss from '@tailwindcss/vite';
import react from '@vitejs/plugin-react';
import { defineConfig } from 'vitest/config';

// Logic tests run in node. A window (jsdom, with the component kit's setup)
// is only for component tests and for the logic tests below, whose code
// reaches the page: the window host's stand-in, local storage, IndexedDB,
// the document.
const WINDOW_TESTS = [
  'src/brivet/agentConfigurationSave.test.ts',
  'src/brivet/brivetSettingsSave.test.ts',
  'src/brivet/settingsSupport.test.ts',
  'src/catalog/catalogs.test.ts',
  'src/catalog/frames.test.ts',
  'src/chief/elementSelector.test.ts',
  'src/kit/editorKeys.test.ts',
  'src/chiefPanel/composerContent.test.ts',
  'src/cli/listener.test.ts',
  'src/coding/brivetTool.test.ts',
  'src/coding/workflowAgent.test.ts',
  'src/engine/agentDm.test.ts',
  'src/engine/defaultDependencies.test.ts',
  'src/engine/registry.test.ts',
  'src/engine/tasks/tasks.test.ts',
  'src/engine/tasks/workFollowing.test.ts',
  'src/engine/turnRun.test.ts',
  'src/engine/workspaceRefresh.test.ts',
  'src/jobs/chiefTool.test.ts',
  'src/jobs/organizationTools.test.ts',
  'src/journal/journalClient.test.ts',
  'src/journal/requestTraces.test.ts',
  'src/kit/actions/actions.test.ts',
  'src/kit/navigation/navigation.test.ts',
  'src/kit/storage.test.ts',
  'src/media/chatImages.test.ts',
  'src/media/profiles.test.ts',
  'src/media/voiceKey.test.ts',
  'src/models/chatModels.test.ts',
  'src/models/localReply.test.ts',
  'src/models/streamReply.test.ts',
  'src/native/index.test.ts',
  'src/notifications/notificationCenter.test.ts',
  'src/notifications/taskNotifications.test.ts',
  'src/projects/projectList.test.ts',
  'src/projects/projectPrompt.test.ts',
  'src/projects/projectTool.test.ts',
  'src/remote/followRemoteRun.test.ts',
  'src/remote/remoteWorkspace.test.ts',
  'src/setup/huggingFaceSearch.test.ts',
  'src/setup/soulPicker.test.ts',
  'src/shell/operations/channelDeletion.test.ts',
  'src/shell/runtimeErrors/useRuntimeErrorCapture.test.ts',
  'src/shell/theme/colourMode.test.ts',
  'src/tasks/taskStore.test.ts',
  'src/usage/usageClient.test.ts',
  'src/versions/versionClient.test.ts',
  'src/workflow/reconciliationSaves.test.ts',
  'src/workspace/brivetSettingsQueueSaves.test.ts',
  'src/workspace/liveWorkspace.test.ts',
  'src/workspace/operations.test.ts',
  'src/workspace/orgchart/operations.test.ts',
  'src/workspace/reportingLine.test.ts',
  'src/workspace/sendMessage.test.ts',
  'src/workspace/store.test.ts',
  'src/workspace/sync.test.ts',
];

export default defineConfig({
  plugins: [react(), tailwindcss()],
  publicDir: 'assets/public',
  build: {
    // Every asset is a file of its own: the native side serves them by path.
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 4096,
  },
  test: {
    // A loaded machine can take seconds to collect a jsdom file; the tests themselves use fake timers.
    testTimeout: 20_000,
    // Worker threads start faster than the default child processes; every file is still isolated.
    pool: 'threads',
    projects: [
      {
        extends: true,
        test: {
          name: 'node',
          environment: 'node',
          include: ['src/**/*.test.ts'],
          exclude: WINDOW_TESTS,
        },
      },
      {
        extends: true,
        test: {
          name: 'window',
          environment: 'jsdom',
          include: ['src/**/*.test.tsx', ...WINDOW_TESTS],
          setupFiles: ['src/test-setup.ts'],
        },
      },
    ],
  },
});
