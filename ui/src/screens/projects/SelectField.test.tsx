import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, expect, it } from 'vitest';
import { movedIndex, searchedIndex } from './listNavigation';
import { SelectField } from './SelectField';

const OPTIONS = [
  { key: 'codex', label: 'Codex' },
  { key: 'claude', label: 'Claude' },
  { key: 'opencode', label: 'OpenCode' },
  { key: 'other', label: 'Other' },
] as const;
type Key = (typeof OPTIONS)[number]['key'];

const changes: Key[] = [];
function Field({ initial = 'claude' }: { initial?: Key }) {
  const [value, setValue] = useState<Key>(initial);
  return (
    <>
      <SelectField
        id="provider"
        label="Provider"
        options={OPTIONS}
        value={value}
        onChange={(key) => {
          changes.push(key);
          setValue(key);
        }}
      />
      <button type="button">Elsewhere</button>
    </>
  );
}

afterEach(() => {
  cleanup();
  changes.length = 0;
});

const trigger = () => screen.getByRole('button', { name: /Provider/ });
const listbox = () => screen.queryByRole('listbox');
const focusedOption = () => (document.activeElement?.getAttribute('role') === 'option' ? document.activeElement : null);
const key = (target: Element, name: string) => fireEvent.keyDown(target, { key: name });

it.each([
  ['Enter', 'Claude'],
  [' ', 'Claude'],
  ['ArrowDown', 'Claude'],
  ['ArrowUp', 'Claude'],
])('%j opens the list on the selected option, named by the label', (opener, focused) => {
  render(<Field />);
  expect(trigger().getAttribute('aria-expanded')).toBe('false');
  expect(trigger().textContent).toContain('Claude');
  key(trigger(), opener);
  expect(trigger().getAttribute('aria-expanded')).toBe('true');
  expect(listbox()?.getAttribute('aria-labelledby')).toBe('provider-label');
  expect(focusedOption()?.textContent).toBe(focused);
  expect(focusedOption()?.getAttribute('aria-selected')).toBe('true');
  expect(focusedOption()?.getAttribute('data-focus-visible')).toBe('true');
});

it('moves with the arrows, Home, End and letters, chooses with Enter and gives the focus back', () => {
  render(<Field />);
  key(trigger(), 'Enter');
  const steps: [string, string][] = [
    ['ArrowDown', 'OpenCode'],
    ['ArrowDown', 'Other'],
    ['ArrowDown', 'Other'],
    ['Home', 'Codex'],
    ['ArrowUp', 'Codex'],
    ['End', 'Other'],
    ['o', 'Other'],
    ['p', 'OpenCode'],
  ];
  for (const [name, shown] of steps) {
    key(focusedOption()!, name);
    expect([name, focusedOption()?.textContent]).toEqual([name, shown]);
  }
  expect(changes).toEqual([]);
  key(focusedOption()!, 'Enter');
  expect(changes).toEqual(['opencode']);
  expect(listbox()).toBeNull();
  expect(document.activeElement).toBe(trigger());
  expect(trigger().textContent).toContain('OpenCode');
});

it('closes on Escape, on a press elsewhere and when the focus leaves, choosing nothing', () => {
  render(<Field />);
  key(trigger(), 'ArrowDown');
  key(focusedOption()!, 'ArrowDown');
  key(focusedOption()!, 'Escape');
  expect(listbox()).toBeNull();
  expect(document.activeElement).toBe(trigger());

  fireEvent.pointerDown(trigger());
  expect(listbox()).not.toBeNull();
  fireEvent.pointerDown(screen.getByText('Elsewhere'));
  expect(listbox()).toBeNull();

  key(trigger(), 'Enter');
  fireEvent.blur(focusedOption()!, { relatedTarget: screen.getByText('Elsewhere') });
  expect(listbox()).toBeNull();
  expect(changes).toEqual([]);
});

it('chooses with a click, and closed, steps with Left and Right and picks by letters', () => {
  render(<Field initial="codex" />);
  fireEvent.pointerDown(trigger());
  fireEvent.click(screen.getByRole('option', { name: 'Other' }));
  expect(changes).toEqual(['other']);
  expect(listbox()).toBeNull();

  for (const name of ['ArrowLeft', 'ArrowLeft', 'ArrowRight', 'c', 'l']) key(trigger(), name);
  expect(changes).toEqual(['other', 'opencode', 'claude', 'opencode', 'codex', 'claude']);
  expect(listbox()).toBeNull();
});

it.each([
  [4, -1, 'ArrowDown', 0],
  [4, -1, 'ArrowUp', 3],
  [4, 3, 'ArrowDown', 3],
  [4, 0, 'ArrowUp', 0],
  [4, 2, 'PageUp', 0],
  [4, 1, 'PageDown', 3],
  [0, -1, 'Home', -1],
] as const)('with %i options, from %i, %s moves to %i', (count, from, name, to) => {
  expect(movedIndex(count, from, name)).toBe(to);
});

it.each([
  ['o', 0, 2],
  ['o', 3, 3],
  ['OT', 0, 3],
  ['c', 2, 0],
  ['x', 0, -1],
  ['', 0, -1],
])('searching %j from %i finds %i', (search, from, found) => {
  expect(searchedIndex(['Codex', 'Claude', 'OpenCode', 'Other'], search, from)).toBe(found);
});
