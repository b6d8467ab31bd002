import '@testing-library/jest-dom/vitest';
// HeroUI components load their animation features lazily and set state when
// they arrive; loaded here once, they arrive before a test file's window is
// torn down instead of after it.
import '@heroui/dom-animation';
