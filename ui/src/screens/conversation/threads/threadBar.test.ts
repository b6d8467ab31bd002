import { describe, expect, it } from 'vitest';
import { acceptedThreadName, threadLabels } from './threadBar';

describe('the thread bar', () => {
  it('shows the update time only for threads that share a name', () => {
    const labels = threadLabels([
      { id: 'a', name: 'Launch', updatedAt: '2026-03-02T09:05:00.000Z' },
      { id: 'b', name: 'Launch', updatedAt: '2026-03-03T10:45:00.000Z' },
      { id: 'c', name: 'Budget', updatedAt: '2026-03-04T10:45:00.000Z' },
    ]);
    expect(labels.get('a')).toMatch(/^Launch · .*\d{2}/);
    expect(labels.get('b')).toMatch(/^Launch · /);
    expect(labels.get('a')).not.toBe(labels.get('b'));
    expect(labels.get('c')).toBe('Budget');
  });

  it.each([
    ['  Plans  ', 'Plans'],
    ['x'.repeat(120), 'x'.repeat(120)],
    ['x'.repeat(121), undefined],
    ['   ', undefined],
  ])('accepts %j as %j', (input, accepted) => {
    expect(acceptedThreadName(input)).toBe(accepted);
  });
});
