// A select in HeroUI's look (flat, label inside, a listbox below) drawn as
// plain elements. HeroUI's Select builds a collection, a hidden native select,
// a popover and a dozen interaction hooks for every instance, which made it
// the costliest field of the projects view; a short fixed list needs none of
// that. The keys are the listbox's: Enter, Space or the arrows open it on the
// selected option, the arrows, Home and End move, letters jump to a label,
// Enter or Space chooses, Escape closes; closed, Left and Right step the
// choice and letters pick by label.
import { select, listboxItem, popover } from '@heroui/react';
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { focusCameFromPointer } from './focusModality';
import { createTypeAhead, isMoveKey, isSearchKey, movedIndex, searchedIndex } from './listNavigation';

type Size = 'sm' | 'md';

function slotsOf(size: Size) {
  const slots = select({ size, labelPlacement: 'inside', isInvalid: false, disableAnimation: false });
  const item = listboxItem({ hasTitleTextChild: true });
  const box = popover({});
  return {
    base: slots.base(),
    label: slots.label(),
    mainWrapper: `${slots.mainWrapper()} relative`,
    trigger: slots.trigger(),
    innerWrapper: slots.innerWrapper(),
    value: slots.value(),
    selectorIcon: slots.selectorIcon(),
    // Below the trigger, as wide as it, five pixels apart: placed by the layout, not measured.
    popover: 'absolute inset-x-0 top-full z-50 mt-[5px]',
    popoverContent: `${box.content()} ${slots.popoverContent()}`,
    listboxWrapper: `${slots.listboxWrapper()} max-h-64 overflow-y-auto`,
    list: 'w-full flex flex-col gap-0.5 outline-solid outline-transparent',
    item: item.base(),
    title: item.title(),
    selectedIcon: item.selectedIcon(),
  };
}

const slotCache = new Map<Size, ReturnType<typeof slotsOf>>();
function slotClasses(size: Size) {
  let slots = slotCache.get(size);
  if (!slots) {
    slots = slotsOf(size);
    slotCache.set(size, slots);
  }
  return slots;
}

const flag = (on: boolean) => (on ? 'true' : undefined);

export interface SelectOption<K extends string> {
  key: K;
  label: string;
}

export interface SelectFieldProps<K extends string> {
  id: string;
  label: string;
  options: readonly SelectOption<K>[];
  value: K;
  onChange: (key: K) => void;
  size?: Size;
  isDisabled?: boolean;
  className?: string;
}

export function SelectField<K extends string>({
  id,
  label,
  options,
  value,
  onChange,
  size = 'md',
  isDisabled = false,
  className,
}: SelectFieldProps<K>) {
  const slots = slotClasses(size);
  const [open, setOpen] = useState(false);
  // The option that holds the focus while the list is open.
  const [active, setActive] = useState(-1);
  const [focused, setFocused] = useState(false);
  const [focusVisible, setFocusVisible] = useState(false);
  const [hovered, setHovered] = useState(false);
  const [pressed, setPressed] = useState(false);
  const [hoveredOption, setHoveredOption] = useState(-1);
  const [keyboardInList, setKeyboardInList] = useState(false);
  const baseRef = useRef<HTMLDivElement>(null);
  const triggerRef = useRef<HTMLButtonElement>(null);
  const typeAhead = useRef(createTypeAhead());
  const selected = options.findIndex((option) => option.key === value);
  const labels = options.map((option) => option.label);
  const labelId = `${id}-label`;
  const valueId = `${id}-value`;
  const listId = `${id}-listbox`;
  const optionId = (index: number) => `${id}-option-${index}`;

  const show = (from: number, byKeyboard: boolean) => {
    setActive(selected >= 0 ? selected : from);
    setKeyboardInList(byKeyboard);
    setHoveredOption(-1);
    setOpen(true);
  };
  const hide = (refocus: boolean) => {
    setOpen(false);
    setActive(-1);
    if (refocus) triggerRef.current?.focus();
  };
  const choose = (index: number) => {
    const option = options[index];
    if (option && option.key !== value) onChange(option.key);
    hide(true);
  };

  // The focused option takes the real focus, so a screen reader follows it.
  useEffect(() => {
    if (open && active >= 0) document.getElementById(optionId(active))?.focus();
  });

  // A press anywhere else closes the list.
  useEffect(() => {
    if (!open) return;
    const outside = (event: PointerEvent) => {
      if (!baseRef.current?.contains(event.target as Node)) hide(false);
    };
    document.addEventListener('pointerdown', outside, true);
    return () => document.removeEventListener('pointerdown', outside, true);
  });

  const onTriggerKeyDown = (event: KeyboardEvent<HTMLButtonElement>) => {
    if (isDisabled || open) return;
    const { key } = event;
    if (key === 'Enter' || key === ' ' || key === 'ArrowDown' || key === 'ArrowUp') {
      event.preventDefault();
      show(key === 'ArrowUp' ? options.length - 1 : 0, true);
    } else if (key === 'ArrowLeft' || key === 'ArrowRight') {
      event.preventDefault();
      const next = movedIndex(options.length, selected, key === 'ArrowLeft' ? 'ArrowUp' : 'ArrowDown');
      if (next >= 0 && next !== selected) onChange(options[next]!.key);
    } else if (isSearchKey(event)) {
      const found = searchedIndex(labels, typeAhead.current(event.key), selected);
      if (found >= 0 && found !== selected) onChange(options[found]!.key);
    }
  };

  const onListKeyDown = (event: KeyboardEvent<HTMLUListElement>) => {
    const { key } = event;
    setKeyboardInList(true);
    if (isMoveKey(key)) {
      event.preventDefault();
      setActive(movedIndex(options.length, active, key));
    } else if (key === 'Enter' || key === ' ') {
      event.preventDefault();
      if (active >= 0) choose(active);
    } else if (key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      hide(true);
    } else if (isSearchKey(event)) {
      const found = searchedIndex(labels, typeAhead.current(key), active);
      if (found >= 0) setActive(found);
    }
  };

  const shownValue = options[selected]?.label ?? '';
  return (
    <div
      ref={baseRef}
      data-slot="base"
      className={className ? `${slots.base} ${className}` : slots.base}
      data-filled="true"
      data-has-value={flag(selected >= 0)}
      data-has-label="true"
      // Focus moving out of the field, from the trigger or the list, closes the list.
      onBlur={(event) => {
        if (open && !baseRef.current?.contains(event.relatedTarget)) hide(false);
      }}
    >
      <div data-slot="mainWrapper" className={slots.mainWrapper}>
        <button
          ref={triggerRef}
          id={id}
          type="button"
          data-slot="trigger"
          className={slots.trigger}
          disabled={isDisabled}
          aria-haspopup="listbox"
          aria-expanded={open}
          aria-controls={open ? listId : undefined}
          aria-labelledby={`${valueId} ${labelId}`}
          data-open={flag(open)}
          data-disabled={flag(isDisabled)}
          data-focus={flag(focused)}
          data-focus-visible={flag(focusVisible)}
          data-hover={flag(hovered)}
          data-pressed={flag(pressed)}
          onFocus={() => {
            setFocused(true);
            setFocusVisible(!focusCameFromPointer());
          }}
          onBlur={() => {
            setFocused(false);
            setFocusVisible(false);
          }}
          onPointerEnter={(event) => {
            if (event.pointerType !== 'touch') setHovered(true);
          }}
          onPointerLeave={() => {
            setHovered(false);
            setPressed(false);
          }}
          onPointerDown={(event) => {
            if (isDisabled || event.button > 0) return;
            // Opened on the press, as HeroUI's does; the press itself moves no focus, so the
            // open list's option keeps it.
            event.preventDefault();
            setPressed(true);
            if (open) hide(true);
            else show(0, false);
          }}
          onPointerUp={() => setPressed(false)}
          onKeyDown={onTriggerKeyDown}
        >
          <span data-slot="label" id={labelId} className={slots.label}>
            {label}
          </span>
          <div data-slot="innerWrapper" className={slots.innerWrapper}>
            <span data-slot="value" id={valueId} className={slots.value}>
              {shownValue}
            </span>
          </div>
          <svg
            aria-hidden="true"
            focusable="false"
            data-slot="selectorIcon"
            data-open={flag(open)}
            className={slots.selectorIcon}
            fill="none"
            stroke="currentColor"
            strokeLinecap="round"
            strokeLinejoin="round"
            strokeWidth={1.5}
            viewBox="0 0 24 24"
          >
            <path d="m6 9 6 6 6-6" />
          </svg>
        </button>
        {open && (
          <div data-slot="popover" data-placement="bottom" className={slots.popover}>
            <div data-slot="content" className={slots.popoverContent}>
              <div data-slot="listboxWrapper" className={slots.listboxWrapper}>
                <ul
                  id={listId}
                  role="listbox"
                  aria-labelledby={labelId}
                  data-slot="list"
                  className={slots.list}
                  onKeyDown={onListKeyDown}
                >
                  {options.map((option, index) => {
                    const isSelected = index === selected;
                    const isFocused = index === active;
                    const visible = isFocused && keyboardInList;
                    return (
                      <li
                        key={option.key}
                        id={optionId(index)}
                        role="option"
                        tabIndex={-1}
                        aria-selected={isSelected}
                        data-slot="base"
                        className={slots.item}
                        data-selectable="true"
                        data-selected={flag(isSelected)}
                        data-focus={flag(isFocused)}
                        data-focus-visible={flag(visible)}
                        data-hover={flag(index === hoveredOption || (isFocused && !visible))}
                        // Hovering moves the focus, as in HeroUI's list.
                        onPointerEnter={() => {
                          setHoveredOption(index);
                          setKeyboardInList(false);
                          setActive(index);
                        }}
                        onPointerLeave={() => setHoveredOption(-1)}
                        onClick={() => choose(index)}
                      >
                        <span data-label="true" className={slots.title}>
                          {option.label}
                        </span>
                        <span aria-hidden="true" className={slots.selectedIcon}>
                          <svg aria-hidden="true" role="presentation" viewBox="0 0 17 18">
                            <polyline
                              fill="none"
                              points="1 9 7 14 15 4"
                              stroke="currentColor"
                              strokeDasharray={22}
                              strokeDashoffset={isSelected ? 44 : 66}
                              strokeLinecap="round"
                              strokeLinejoin="round"
                              strokeWidth={1.5}
                            />
                          </svg>
                        </span>
                      </li>
                    );
                  })}
                </ul>
              </div>
            </div>
          </div>
        )}
      </div>
    </div>
  );
}
