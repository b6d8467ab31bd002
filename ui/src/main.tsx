import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import '../assets/styles.css';
import { brivetConsole, type BrivetConsole } from './engine/consoleHandle';
import { AppFrame } from './shell/AppFrame';

declare global {
  interface Window {
    /** The engine's console handle: `await brivet.sendMessage("channel-general", "@persephone hi")`. */
    brivet?: BrivetConsole;
  }
}

window.brivet = brivetConsole;

const root = document.getElementById('root');
if (root) {
  createRoot(root).render(
    <StrictMode>
      <AppFrame />
    </StrictMode>,
  );
}
