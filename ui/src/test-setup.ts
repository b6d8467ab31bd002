import '@testing-library/jest-dom/vitest';
import { configure } from '@testing-library/react';
import { MotionGlobalConfig } from 'framer-motion';

// The component kit loads its animation features with a dynamic import the
// first time a button ripples or an overlay opens. Loaded here once, every
// later import settles at once, never after a test file's window is gone.
await import('@heroui/dom-animation');

// Overlays finish their enter and exit animations at once. A closing dialog
// otherwise stays in the page until its exit animation's frames have run,
// and on a machine loaded by the other test workers that took longer than
// any wait below.
MotionGlobalConfig.skipAnimations = true;

// Waits for what a component shows next get five seconds instead of one: a
// loaded machine can take that long to settle a render.
configure({ asyncUtilTimeout: 5_000 });

// jsdom measures nothing, so it has no ResizeObserver; the chart canvas
// observes its nodes' sizes and only needs the calls to exist.
if (typeof globalThis.ResizeObserver === 'undefined') {
  globalThis.ResizeObserver = class {
    observe(): void {}
    unobserve(): void {}
    disconnect(): void {}
  };
}
