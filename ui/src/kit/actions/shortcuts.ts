// Keyboard shortcuts as actions write them ("Mod+T", "Mod+Shift+K",
// "Alt+ArrowUp", "Escape"): how they read to a person and which key events
// they match. "Mod" is the Command key of macOS, which is Ctrl on this
// platform.

export interface KeyCombination {
  /** `KeyboardEvent.key` of the key: one character, or a name such as "Escape" or "ArrowUp". */
  key: string;
  mod: boolean;
  ctrl: boolean;
  alt: boolean;
  shift: boolean;
  meta: boolean;
}

export type KeyPlatform = 'mac' | 'other';

/** The key event fields a shortcut looks at. */
export type ShortcutKeyEvent = Pick<
  KeyboardEvent,
  'key' | 'code' | 'ctrlKey' | 'altKey' | 'shiftKey' | 'metaKey' | 'repeat' | 'isComposing' | 'defaultPrevented'
> & { keyCode?: number };

const MODIFIERS = ['Mod', 'Ctrl', 'Alt', 'Shift', 'Meta'] as const;
// WebKit reports key presses that an input method takes with this code.
const COMPOSITION_KEY_CODE = 229;

export function currentKeyPlatform(): KeyPlatform {
  return typeof navigator !== 'undefined' && navigator.platform.includes('Mac') ? 'mac' : 'other';
}

/** Reads a shortcut; a fault in one is a mistake in the code that declares it, so it throws. */
export function parseShortcut(text: string): KeyCombination {
  const parts = text.split('+');
  const key = parts.pop();
  if (!key) throw new Error(`The shortcut "${text}" names no key.`);
  const combination: KeyCombination = { key, mod: false, ctrl: false, alt: false, shift: false, meta: false };
  for (const part of parts) {
    if (!(MODIFIERS as readonly string[]).includes(part))
      throw new Error(`The shortcut "${text}" has an unknown modifier.`);
    combination[part.toLowerCase() as 'mod' | 'ctrl' | 'alt' | 'shift' | 'meta'] = true;
  }
  return combination;
}

function required(combination: KeyCombination, platform: KeyPlatform) {
  return {
    ctrl: combination.ctrl || (combination.mod && platform === 'other'),
    meta: combination.meta || (combination.mod && platform === 'mac'),
    alt: combination.alt,
    shift: combination.shift,
  };
}

/** How the shortcut reads in a hint or a title: "Ctrl+T" here, "⌘T" on macOS. */
export function shortcutLabel(text: string, platform: KeyPlatform = currentKeyPlatform()): string {
  const combination = parseShortcut(text);
  const wanted = required(combination, platform);
  const key = combination.key.length === 1 ? combination.key.toUpperCase() : combination.key;
  if (platform === 'mac') {
    return `${wanted.ctrl ? '⌃' : ''}${wanted.alt ? '⌥' : ''}${wanted.shift ? '⇧' : ''}${wanted.meta ? '⌘' : ''}${key}`;
  }
  const names = [wanted.ctrl && 'Ctrl', wanted.alt && 'Alt', wanted.shift && 'Shift', wanted.meta && 'Meta'];
  return [...names.filter((name) => name), key].join('+');
}

function sameKey(event: ShortcutKeyEvent, key: string): boolean {
  if (key.length !== 1) return event.key === key;
  if (event.key.toLowerCase() === key.toLowerCase()) return true;
  // With a keyboard layout of another script the letter keys give other
  // characters: the physical key decides then.
  if (/^[a-z0-9]$/i.test(event.key)) return false;
  return event.code === (/[0-9]/.test(key) ? `Digit${key}` : `Key${key.toUpperCase()}`);
}

/**
 * The event is this shortcut: exactly its modifiers, its key, not part of a
 * text composition, not a key held down, and not already handled.
 */
export function matchesShortcut(
  event: ShortcutKeyEvent,
  combination: KeyCombination,
  platform: KeyPlatform = currentKeyPlatform(),
): boolean {
  if (event.isComposing || event.keyCode === COMPOSITION_KEY_CODE || event.repeat || event.defaultPrevented) {
    return false;
  }
  const wanted = required(combination, platform);
  return (
    event.ctrlKey === wanted.ctrl &&
    event.metaKey === wanted.meta &&
    event.altKey === wanted.alt &&
    event.shiftKey === wanted.shift &&
    sameKey(event, combination.key)
  );
}
