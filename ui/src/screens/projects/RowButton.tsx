// A small button for rows that repeat many times (a project's session links):
// HeroUI's own button look, drawn as a plain <button>. HeroUI's Button runs
// its press, hover and focus hooks and its class variants for every instance;
// a row of three of them, twenty rows to a project, was most of the pane's
// render time. Its state looks (focus ring, hover, press) come from the
// matching CSS states here instead of HeroUI's data attributes.
import { button } from '@heroui/react';
import type { ReactNode } from 'react';

// HeroUI's state classes follow data attributes its hooks set; a plain button has none.
const withoutDataStates = (classes: string) =>
  classes
    .split(' ')
    .filter((name) => !name.startsWith('data-['))
    .join(' ');

const STATES =
  'focus-visible:z-10 focus-visible:outline-2 focus-visible:outline-focus focus-visible:outline-offset-2 active:scale-[0.97] disabled:pointer-events-none disabled:opacity-disabled';

// Worked out once: HeroUI's variant classes cost as much as the rest of a row.
const CLASSES = {
  flat: `${withoutDataStates(button({ size: 'sm', variant: 'flat' }))} ${STATES} hover:opacity-hover`,
  icon: `${withoutDataStates(button({ size: 'sm', variant: 'light', isIconOnly: true }))} ${STATES} hover:bg-default/40`,
} as const;

export interface RowButtonProps {
  id: string;
  /** `flat` for a labelled button, `icon` for an icon-only one (give it `label`). */
  look: keyof typeof CLASSES;
  label?: string;
  disabled?: boolean;
  onPress: () => void;
  children: ReactNode;
}

export function RowButton({ id, look, label, disabled = false, onPress, children }: RowButtonProps) {
  return (
    <button id={id} type="button" className={CLASSES[look]} aria-label={label} disabled={disabled} onClick={onPress}>
      {children}
    </button>
  );
}
