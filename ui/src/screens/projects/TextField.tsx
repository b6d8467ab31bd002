// A text field in HeroUI's look (flat, label inside) drawn as plain elements.
// HeroUI's Input runs a dozen interaction and validation hooks and works out
// its slot classes for every instance; the projects view shows five of them
// beside a long list, and they were most of its first render. The same
// classes and data attributes, worked out once per look, give the same field
// at a fraction of the cost.
import { input } from '@heroui/react';
import { useState, type ChangeEvent } from 'react';
import { focusCameFromPointer } from './focusModality';

type Size = 'sm' | 'md';

function slotsOf(size: Size, isRequired: boolean, isMultiline: boolean) {
  const slots = input({
    size,
    isRequired,
    isMultiline,
    labelPlacement: 'inside',
    isInvalid: false,
    isClearable: false,
    disableAnimation: false,
  });
  return {
    base: slots.base(),
    label: slots.label(),
    inputWrapper: slots.inputWrapper(),
    innerWrapper: slots.innerWrapper(),
    input: slots.input({ class: isMultiline ? 'pe-0' : '' }),
  };
}

const slotCache = new Map<string, ReturnType<typeof slotsOf>>();
function slotClasses(size: Size, isRequired: boolean, isMultiline: boolean) {
  const key = `${size} ${isRequired} ${isMultiline}`;
  let slots = slotCache.get(key);
  if (!slots) {
    slots = slotsOf(size, isRequired, isMultiline);
    slotCache.set(key, slots);
  }
  return slots;
}

const flag = (on: boolean) => (on ? 'true' : undefined);

export interface TextFieldProps {
  id: string;
  label: string;
  value: string;
  onValueChange: (value: string) => void;
  size?: Size;
  isRequired?: boolean;
  maxLength?: number;
  placeholder?: string;
  autoFocus?: boolean;
  className?: string;
  /** A multi-line field of this many rows. */
  rows?: number;
}

export function TextField({
  id,
  label,
  value,
  onValueChange,
  size = 'md',
  isRequired = false,
  maxLength,
  placeholder,
  autoFocus,
  className,
  rows,
}: TextFieldProps) {
  const [focused, setFocused] = useState(false);
  const [focusVisible, setFocusVisible] = useState(false);
  const [hovered, setHovered] = useState(false);
  const multiline = rows !== undefined;
  const slots = slotClasses(size, isRequired, multiline);
  const filled = value !== '';
  const hasPlaceholder = placeholder !== undefined && placeholder !== '';
  const labelId = `${id}-label`;

  const fieldProps = {
    id,
    'data-slot': 'input',
    'data-filled': flag(filled),
    'data-filled-within': flag(filled || focused),
    className: filled ? `${slots.input} is-filled` : slots.input,
    value,
    maxLength,
    placeholder,
    autoFocus,
    required: isRequired,
    'aria-labelledby': labelId,
    onChange: (event: ChangeEvent<HTMLInputElement | HTMLTextAreaElement>) => onValueChange(event.target.value),
    onFocus: () => {
      setFocused(true);
      setFocusVisible(!focusCameFromPointer());
    },
    onBlur: () => {
      setFocused(false);
      setFocusVisible(false);
    },
  };
  const focusInput = (event: { currentTarget: Element; target: EventTarget }) => {
    if (event.currentTarget === event.target) document.getElementById(id)?.focus();
  };
  const pointerHover = (on: boolean) => (event: { pointerType: string }) => {
    if (event.pointerType !== 'touch') setHovered(on);
  };

  return (
    <div
      data-slot="base"
      className={[slots.base, className, filled && 'is-filled'].filter(Boolean).join(' ')}
      data-filled={flag(filled || hasPlaceholder)}
      data-filled-within={flag(filled || focused || hasPlaceholder)}
      data-focus-within={flag(focused)}
      data-focus-visible={flag(focusVisible)}
      data-focus={flag(focused)}
      data-hover={flag(hovered)}
      data-required={flag(isRequired)}
      data-has-elements="true"
      data-has-label="true"
      data-has-value={flag(filled || !hasPlaceholder)}
    >
      <div
        data-slot="input-wrapper"
        className={filled ? `${slots.inputWrapper} is-filled` : slots.inputWrapper}
        data-hover={flag(hovered)}
        data-focus-visible={flag(focusVisible)}
        data-focus={flag(focused)}
        data-has-multiple-rows={multiline && rows > 1 ? 'true' : undefined}
        style={{ cursor: 'text' }}
        onClick={focusInput}
        onPointerEnter={pointerHover(true)}
        onPointerLeave={pointerHover(false)}
      >
        <label data-slot="label" id={labelId} htmlFor={id} className={slots.label}>
          {label}
        </label>
        <div data-slot="inner-wrapper" className={slots.innerWrapper} onClick={focusInput}>
          {multiline ? (
            // Its height is the rows' own, as HeroUI's sized textarea sets it.
            <textarea
              {...fieldProps}
              rows={rows}
              style={{ height: `calc(${rows} * var(--heroui-line-height-small, 1.25rem))` }}
            />
          ) : (
            <input {...fieldProps} type="text" />
          )}
        </div>
      </div>
    </div>
  );
}
