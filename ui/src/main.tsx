import { HeroUIProvider } from '@heroui/react';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import '../assets/styles.css';
import { brivetConsole, type BrivetConsole } from './areas/behaviour/engine/consoleHandle';
import { openProfileStore } from './areas/data/media/profileStore';
import { ModelSetupDialog, ModelSetupProvider } from './areas/behaviour/modelSetup';
import { followPageVisibility } from './kit/pageVisibility';
import { BrivetShell } from './shell/BrivetShell';
import { applyColourMode, readColourMode, systemPrefersDark } from './shell/theme/colourMode';
import { showStoredWorkspace } from './areas/data/workspace/liveWorkspace';

declare global {
  interface Window {
    /** The engine's console handle: `await brivet.sendMessage("channel-general", "@persephone hi")`. */
    brivet?: BrivetConsole;
  }
}

window.brivet = brivetConsole;

function start(): void {
  // The command socket is served from the start; the shell never waits for it.
  void import('./areas/behaviour/cli')
    .then(({ startBrivetCli }) =>
      startBrivetCli(async (scope, conversationId) =>
        (await import('./areas/behaviour/engine/registry')).brivetChatSession(scope, conversationId),
      ),
    )
    .catch((error: unknown) => console.error('Brivet CLI is unavailable.', error));
  // The colour mode is in place before the first paint, so a dark window never flashes light.
  applyColourMode(document.documentElement, readColourMode(), systemPrefersDark());
  followPageVisibility(document);
  // Profiles are read in the background: the views that show them wait for
  // the store (the chat's first paint does not), and profile writes queue behind it.
  void openProfileStore();
  // The stored workspace is in place for the first render; the shell then syncs it.
  showStoredWorkspace();
  const root = document.getElementById('root');
  if (root) {
    createRoot(root).render(
      <StrictMode>
        {/* No press ripples: each is drawn frame by frame for about half a second
            after a press, just when what the press opens is being drawn, and on a
            machine without a GPU every such frame is a full composite on the
            processor (a rail button's ripple tripled what a view change cost). */}
        <HeroUIProvider disableRipple>
          <ModelSetupProvider dialog={<ModelSetupDialog />}>
            <BrivetShell />
          </ModelSetupProvider>
        </HeroUIProvider>
      </StrictMode>,
    );
  }
}

start();
