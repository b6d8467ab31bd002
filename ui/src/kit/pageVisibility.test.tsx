import { afterEach, describe, expect, it } from 'vitest';
import { followPageVisibility } from './pageVisibility';

function setHidden(hidden: boolean) {
  Object.defineProperty(document, 'hidden', { configurable: true, get: () => hidden });
  document.dispatchEvent(new Event('visibilitychange'));
}

describe('followPageVisibility', () => {
  afterEach(() => {
    setHidden(false);
    document.documentElement.removeAttribute('data-page-hidden');
  });

  it('marks the root while the window is hidden, and stops following when asked', () => {
    setHidden(true);
    const stop = followPageVisibility(document);
    expect(document.documentElement.hasAttribute('data-page-hidden')).toBe(true);
    setHidden(false);
    expect(document.documentElement.hasAttribute('data-page-hidden')).toBe(false);
    setHidden(true);
    expect(document.documentElement.hasAttribute('data-page-hidden')).toBe(true);
    stop();
    setHidden(false);
    expect(document.documentElement.hasAttribute('data-page-hidden')).toBe(true);
  });
});
