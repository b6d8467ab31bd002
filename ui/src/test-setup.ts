import '@testing-library/jest-dom/vitest';
import { configure } from '@testing-library/react';

// The component kit loads its animation features with a dynamic import the
// first time a button ripples or an overlay opens. Loaded here once, every
// later import settles at once, never after a test file's window is gone.
await import('@heroui/dom-animation');

// Waits for what a component shows next get five seconds instead of one: a
// loaded machine can take that long to settle an overlay's animation.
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
