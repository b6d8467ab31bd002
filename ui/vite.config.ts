import tailwindcss from '@tailwindcss/vite';
import react from '@vitejs/plugin-react';
import type { Plugin } from 'vite';
import { defineConfig } from 'vitest/config';

// What the start may load: the entry with the shell, and the conversation view
// with what it imports. A screen opened later, or the graph library of the org
// chart and the behavior editor, reached from them without `import(...)` fails
// the build, naming what imports it, so a barrel that drags one in is found at once.
const AT_START = /[\\/]src[\\/]screens[\\/]conversation[\\/]ConversationView\.tsx$/;
const LATER = [/[\\/]src[\\/]screens[\\/](?!conversation[\\/])/, /[\\/]node_modules[\\/](@xyflow|d3-[a-z]+)[\\/]/];

function firstFrameOnly(): Plugin {
  return {
    name: 'brivet-first-frame',
    apply: 'build',
    generateBundle(_options, bundle) {
      const chunks = new Map(
        Object.values(bundle).flatMap((file) => (file.type === 'chunk' ? [[file.fileName, file]] : [])),
      );
      const seen = new Set<string>();
      const visit = (name: string) => {
        if (seen.has(name)) return;
        seen.add(name);
        chunks.get(name)?.imports.forEach(visit);
      };
      for (const chunk of chunks.values())
        if (chunk.isEntry || AT_START.test(chunk.facadeModuleId ?? '')) visit(chunk.fileName);
      const early = [...seen]
        .flatMap((name) => chunks.get(name)?.moduleIds ?? [])
        .filter((id) => LATER.some((later) => later.test(id)));
      if (early.length > 0) {
        const importers = early.map(
          (id) => `${id} (imported by ${this.getModuleInfo(id)?.importers.join(', ') ?? '?'})`,
        );
        this.error(`The page's first frame would load what only a later screen needs:\n  ${importers.join('\n  ')}`);
      }
    },
  };
}

// The script engine keeps a script's text one byte a character only while
// every character fits in one: a single arrow or ellipsis turns the whole
// chunk into two bytes a character, for as long as the page runs (about
// 3 MiB of the page's process). The build escapes strings; a regular
// expression literal keeps its characters, so one written with `\u2026`
// and the like is the way, and this check names the chunk that slipped.
function asciiScripts(): Plugin {
  return {
    name: 'brivet-ascii-scripts',
    apply: 'build',
    generateBundle(_options, bundle) {
      for (const file of Object.values(bundle)) {
        if (file.type !== 'chunk') continue;
        const at = file.code.search(/[^\x00-\x7f]/);
        if (at >= 0) {
          const around = file.code.slice(Math.max(0, at - 40), at + 20);
          this.error(`${file.fileName} holds a character beyond ASCII (write it as an escape): ...${around}...`);
        }
      }
    },
  };
}

// Logic tests run in node. A window (jsdom, with the component kit's setup)
// is only for component tests and for the logic tests below, whose code
// reaches the page: the window host's stand-in, local storage, IndexedDB,
// the document.
const WINDOW_TESTS = [
  'src/areas/behaviour/brivet/agentConfigurationSave.test.ts',
  'src/areas/behaviour/brivet/brivetSettingsSave.test.ts',
  'src/areas/behaviour/engine/settingsSupport.test.ts',
  'src/areas/data/catalog/catalogs.test.ts',
  'src/areas/data/catalog/frames.test.ts',
  'src/areas/behaviour/chief/elementSelector.test.ts',
  'src/kit/editorKeys.test.ts',
  'src/screens/chiefPanel/composerContent.test.ts',
  'src/areas/behaviour/cli/listener.test.ts',
  'src/areas/behaviour/coding/brivetTool.test.ts',
  'src/areas/behaviour/coding/workflowAgent.test.ts',
  'src/areas/behaviour/engine/agentDm.test.ts',
  'src/areas/behaviour/engine/defaultDependencies.test.ts',
  'src/areas/behaviour/engine/registry.test.ts',
  'src/areas/behaviour/engine/tasks/tasks.test.ts',
  'src/areas/behaviour/engine/tasks/workFollowing.test.ts',
  'src/areas/behaviour/engine/turnRun.test.ts',
  'src/areas/behaviour/engine/workspaceRefresh.test.ts',
  'src/areas/behaviour/jobs/chiefTool.test.ts',
  'src/areas/behaviour/jobs/organizationTools.test.ts',
  'src/areas/data/journal/journalClient.test.ts',
  'src/areas/data/journal/requestTraces.test.ts',
  'src/kit/actions/actions.test.ts',
  'src/kit/navigation/navigation.test.ts',
  'src/kit/storage.test.ts',
  'src/areas/data/media/chatImages.test.ts',
  'src/areas/data/media/profiles.test.ts',
  'src/areas/data/media/voiceKey.test.ts',
  'src/areas/behaviour/models/chatModels.test.ts',
  'src/areas/behaviour/models/localReply.test.ts',
  'src/areas/behaviour/models/streamReply.test.ts',
  'src/native/index.test.ts',
  'src/areas/behaviour/notifications/notificationCenter.test.ts',
  'src/areas/behaviour/notifications/taskNotifications.test.ts',
  'src/areas/behaviour/brivet/projectList.test.ts',
  'src/areas/behaviour/projects/projectPrompt.test.ts',
  'src/areas/behaviour/projects/projectTool.test.ts',
  'src/areas/behaviour/remote/followRemoteRun.test.ts',
  'src/areas/behaviour/remote/remoteWorkspace.test.ts',
  'src/areas/behaviour/modelSetup/huggingFaceSearch.test.ts',
  'src/areas/behaviour/modelSetup/soulPicker.test.ts',
  'src/shell/operations/channelDeletion.test.ts',
  'src/shell/runtimeErrors/useRuntimeErrorCapture.test.ts',
  'src/shell/theme/colourMode.test.ts',
  'src/areas/data/tasks/taskStore.test.ts',
  'src/areas/data/usage/usageClient.test.ts',
  'src/areas/data/versions/versionClient.test.ts',
  'src/areas/behaviour/brivet/reconciliationSaves.test.ts',
  'src/areas/behaviour/brivet/brivetSettingsQueueSaves.test.ts',
  'src/areas/data/workspace/liveWorkspace.test.ts',
  'src/areas/data/workspace/operations.test.ts',
  'src/areas/data/workspace/orgchart/operations.test.ts',
  'src/areas/data/workspace/reportingLine.test.ts',
  'src/areas/behaviour/engine/sendMessage.test.ts',
  'src/areas/data/workspace/store.test.ts',
  'src/areas/data/workspace/sync.test.ts',
];

export default defineConfig({
  plugins: [react(), tailwindcss(), firstFrameOnly(), asciiScripts()],
  publicDir: 'assets/public',
  // Written as ASCII, escapes and all: see `asciiScripts`.
  esbuild: { charset: 'ascii' },
  build: {
    // Every asset is a file of its own: the native side serves them by path.
    assetsInlineLimit: 0,
    // No module preload links. The page's scheme has no HTTP cache, and
    // WebKit does not hand a preload's fetch to the module loader: every
    // chunk a lazy import needed, the entry among them, was fetched,
    // decompressed and carried to the page twice. The chunks come from the
    // program's memory, so fetching a chunk's imports after it costs little.
    // Stylesheets of lazy chunks are still added by Vite's loader.
    modulePreload: false,
    chunkSizeWarningLimit: 4096,
    rollupOptions: {
      // The component kit defines every component's classes in one module, each
      // with a call to `tv`; marked pure, the definitions no screen uses are dropped.
      treeshake: { manualPureFunctions: ['tv'] },
    },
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
