import { describe, expect, it, vi } from 'vitest';
import { ActionRegistry } from './registry';
import { matchesShortcut, parseShortcut, shortcutLabel, type KeyPlatform, type ShortcutKeyEvent } from './shortcuts';

function key(fields: Partial<ShortcutKeyEvent>): ShortcutKeyEvent {
  return {
    key: 't',
    code: 'KeyT',
    ctrlKey: false,
    altKey: false,
    shiftKey: false,
    metaKey: false,
    repeat: false,
    isComposing: false,
    defaultPrevented: false,
    ...fields,
  };
}

describe('shortcuts', () => {
  it.each<[string, string, Partial<ShortcutKeyEvent>, KeyPlatform, boolean]>([
    ['Ctrl stands for Command here', 'Mod+T', { ctrlKey: true }, 'other', true],
    ['with caps lock', 'Mod+T', { ctrlKey: true, key: 'T' }, 'other', true],
    ['the Super key is not Ctrl', 'Mod+T', { metaKey: true }, 'other', false],
    ['Command on macOS', 'Mod+T', { metaKey: true }, 'mac', true],
    ['Ctrl on macOS', 'Mod+T', { ctrlKey: true }, 'mac', false],
    ['an extra Alt', 'Mod+T', { ctrlKey: true, altKey: true }, 'other', false],
    ['an extra Shift', 'Mod+T', { ctrlKey: true, shiftKey: true, key: 'T' }, 'other', false],
    ['while composing text', 'Mod+T', { ctrlKey: true, isComposing: true }, 'other', false],
    ['a key an input method took', 'Mod+T', { ctrlKey: true, key: 'Process', keyCode: 229 }, 'other', false],
    ['a held key repeating', 'Mod+T', { ctrlKey: true, repeat: true }, 'other', false],
    ['a key already handled', 'Mod+T', { ctrlKey: true, defaultPrevented: true }, 'other', false],
    ['the T key of a Cyrillic layout', 'Mod+T', { ctrlKey: true, key: 'е' }, 'other', true],
    ['another Latin letter on the T key', 'Mod+T', { ctrlKey: true, key: 'y' }, 'other', false],
    ['a digit', 'Mod+1', { ctrlKey: true, key: '1', code: 'Digit1' }, 'other', true],
    ['two modifiers', 'Mod+Shift+K', { ctrlKey: true, shiftKey: true, key: 'K', code: 'KeyK' }, 'other', true],
    ['a named key', 'Escape', { key: 'Escape', code: 'Escape' }, 'other', true],
    ['a named key with Shift', 'Escape', { key: 'Escape', code: 'Escape', shiftKey: true }, 'other', false],
  ])('%s', (_, shortcut, event, platform, matches) => {
    expect(matchesShortcut(key(event), parseShortcut(shortcut), platform)).toBe(matches);
  });

  it.each<[string, KeyPlatform, string]>([
    ['Mod+T', 'other', 'Ctrl+T'],
    ['Mod+T', 'mac', '⌘T'],
    ['Mod+Shift+k', 'other', 'Ctrl+Shift+K'],
    ['Mod+Shift+k', 'mac', '⇧⌘K'],
    ['Alt+ArrowUp', 'other', 'Alt+ArrowUp'],
  ])('%s reads %s as %s', (shortcut, platform, label) => {
    expect(shortcutLabel(shortcut, platform)).toBe(label);
  });

  it.each(['Cmd+T', 'Mod+', ''])('refuses the shortcut "%s"', (shortcut) => {
    expect(() => parseShortcut(shortcut)).toThrow(`The shortcut "${shortcut}"`);
  });
});

function deferred() {
  let resolve!: () => void;
  const promise = new Promise<void>((done) => (resolve = done));
  return { promise, resolve };
}

describe('the action registry', () => {
  it('lists actions in registration order, refuses a second one with an id, and removes only its own', () => {
    const registry = new ActionRegistry();
    const first = { id: 'workspace.search', title: 'Search workspace', perform: () => {} };
    const removeFirst = registry.register(first);
    registry.register({ id: 'view.settings', title: 'Settings', perform: () => {} });
    expect(registry.store.getState().actions.map((action) => action.id)).toEqual(['workspace.search', 'view.settings']);
    expect(() => registry.register({ ...first })).toThrow('An action "workspace.search" is already registered.');
    removeFirst();
    const again = { ...first, title: 'Search' };
    registry.register(again);
    removeFirst();
    expect(registry.get('workspace.search')).toBe(again);
  });

  it('runs an enabled action once at a time, skips a disabled or unknown one, and returns a failure’s sentence', async () => {
    const registry = new ActionRegistry();
    const gate = deferred();
    let enabled = false;
    const perform = vi.fn(() => gate.promise);
    registry.register({ id: 'brivet.create', title: 'Create Brivet', enabled: () => enabled, perform });
    registry.register({
      id: 'channel.delete',
      title: 'Delete channel',
      perform: () => Promise.reject('Only channel owners and admins can delete this channel.'),
    });

    await expect(registry.run('brivet.create')).resolves.toEqual({ status: 'skipped' });
    await expect(registry.run('nothing.here')).resolves.toEqual({ status: 'skipped' });
    enabled = true;
    const running = registry.run('brivet.create');
    expect(registry.store.getState().running.has('brivet.create')).toBe(true);
    expect(registry.isEnabled('brivet.create')).toBe(false);
    await expect(registry.run('brivet.create')).resolves.toEqual({ status: 'skipped' });
    gate.resolve();
    await expect(running).resolves.toEqual({ status: 'done' });
    expect(perform).toHaveBeenCalledOnce();
    expect(registry.store.getState().running.size).toBe(0);
    await expect(registry.run('channel.delete')).resolves.toEqual({
      status: 'failed',
      error: 'Only channel owners and admins can delete this channel.',
    });
  });

  it('takes a key press for an enabled action with that shortcut, and leaves other presses alone', async () => {
    const registry = new ActionRegistry();
    let enabled = true;
    const perform = vi.fn();
    registry.register({
      id: 'workspace.search',
      title: 'Search workspace',
      shortcut: 'Mod+T',
      enabled: () => enabled,
      perform,
    });
    const press = (init: KeyboardEventInit) => new KeyboardEvent('keydown', { cancelable: true, ...init });

    const results: unknown[] = [];
    const taken = press({ key: 't', code: 'KeyT', ctrlKey: true });
    expect(registry.handleKeyDown(taken, (result) => results.push(result))).toBe(true);
    expect(taken.defaultPrevented).toBe(true);
    await vi.waitFor(() => expect(results).toEqual([{ status: 'done' }]));

    const other = press({ key: 'k', code: 'KeyK', ctrlKey: true });
    expect(registry.handleKeyDown(other)).toBe(false);
    enabled = false;
    const disabled = press({ key: 't', code: 'KeyT', ctrlKey: true });
    expect(registry.handleKeyDown(disabled)).toBe(false);
    expect(disabled.defaultPrevented).toBe(false);
    expect(perform).toHaveBeenCalledOnce();
  });
});
