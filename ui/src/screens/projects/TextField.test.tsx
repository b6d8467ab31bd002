import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, expect, it } from 'vitest';
import { TextField } from './TextField';

function Field({ rows }: { rows?: number }) {
  const [value, setValue] = useState('');
  return (
    <TextField id="field" label="Name" isRequired maxLength={10} rows={rows} value={value} onValueChange={setValue} />
  );
}

afterEach(cleanup);

const base = () => document.querySelector('[data-slot="base"]')!;

it.each([
  ['a one-line field', undefined, 'INPUT'],
  ['a field of three rows', 3, 'TEXTAREA'],
])('%s is named by its label, edits its value and floats the label as HeroUI does', (_, rows, tag) => {
  render(<Field rows={rows} />);
  const field = screen.getByLabelText<HTMLInputElement>('Name');
  expect(field.tagName).toBe(tag);
  expect(field.required).toBe(true);
  expect(field.maxLength).toBe(10);
  expect(base().getAttribute('data-required')).toBe('true');
  expect(base().hasAttribute('data-filled-within')).toBe(false);

  // Reached from the keyboard: focused, ringed, the label up.
  fireEvent.keyDown(document.body, { key: 'Tab' });
  fireEvent.focus(field);
  expect(base().getAttribute('data-filled-within')).toBe('true');
  expect(base().getAttribute('data-focus-visible')).toBe('true');
  fireEvent.change(field, { target: { value: 'Apollo' } });
  expect(field.value).toBe('Apollo');
  fireEvent.blur(field);
  expect(base().hasAttribute('data-focus')).toBe(false);
  expect(base().getAttribute('data-filled')).toBe('true');

  // Clicked: focused without the ring.
  fireEvent.pointerDown(field);
  fireEvent.focus(field);
  expect(base().getAttribute('data-focus')).toBe('true');
  expect(base().hasAttribute('data-focus-visible')).toBe(false);
});
