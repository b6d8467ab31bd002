import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import '../assets/styles.css';
import { brivetConsole, type BrivetConsole } from './engine/consoleHandle';
import { openProfileStore } from './media/profileStore';
import { AppFrame } from './shell/AppFrame';

declare global {
  interface Window {
    /** The engine's console handle: `await brivet.sendMessage("channel-general", "@persephone hi")`. */
    brivet?: BrivetConsole;
  }
}

window.brivet = brivetConsole;

async function start(): Promise<void> {
  // Profiles are read from the cache from the first render on; opening never fails.
  await openProfileStore();
  const root = document.getElementById('root');
  if (root) {
    createRoot(root).render(
      <StrictMode>
        <AppFrame />
      </StrictMode>,
    );
  }
}

void start();
