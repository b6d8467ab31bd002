import '@testing-library/jest-dom/vitest';

// The component kit loads its animation features with a dynamic import the
// first time a button ripples or an overlay opens. Loaded here once, every
// later import settles at once, never after a test file's window is gone.
await import('@heroui/dom-animation');
