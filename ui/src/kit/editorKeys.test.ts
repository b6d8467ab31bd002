import { afterEach, describe, expect, it, vi } from 'vitest';
import { handleEditorListKey, selectAllInElement, type EditorKeyEvent } from './editorKeys';

/** An editor holding `html`, the caret placed where "|" stands in it. */
function editorWith(html: string): HTMLElement {
  const editor = document.createElement('div');
  editor.contentEditable = 'true';
  editor.innerHTML = html.replace('|', '<span id="caret"></span>');
  document.body.append(editor);
  const mark = editor.querySelector('#caret')!;
  const range = document.createRange();
  range.setStartBefore(mark);
  mark.remove();
  editor.normalize();
  // After normalising, put the caret back at the same text position.
  const selection = document.getSelection()!;
  selection.removeAllRanges();
  selection.addRange(range);
  return editor;
}

function key(target: HTMLElement, key: string, extra: Partial<EditorKeyEvent> = {}): EditorKeyEvent {
  return {
    key,
    ctrlKey: false,
    metaKey: false,
    altKey: false,
    shiftKey: false,
    currentTarget: target,
    nativeEvent: { isComposing: false },
    preventDefault: vi.fn(),
    ...extra,
  };
}

afterEach(() => document.body.replaceChildren());

describe('handleEditorListKey', () => {
  it.each([
    ['-|', '<ul><li><br></li></ul>'],
    ['1.|', '<ol><li><br></li></ol>'],
    ['-|rest of line', '<ul><li>rest of line</li></ul>'],
    ['first<br>-|second<br>third', 'first<ul><li>second</li></ul>third'],
    ['<div>first</div><div>1.|</div>', '<div>first</div><ol><li><br></li></ol>'],
  ])('turns %s into a list', (html, expected) => {
    const editor = editorWith(html);
    const event = key(editor, ' ');
    expect(handleEditorListKey(event)).toBe(true);
    expect(event.preventDefault).toHaveBeenCalled();
    expect(editor.innerHTML).toBe(expected);
    // The caret waits in the new item.
    expect(document.getSelection()!.getRangeAt(0).startContainer.nodeName).toBe('LI');
  });

  it.each([
    ['text -|', ' after other text on the line'],
    ['2.|', ' after another number'],
    ['<ul><li>-|</li></ul>', ' inside a list item'],
    ['-|', ' with Ctrl held', { ctrlKey: true }],
    ['-|', ' while composing', { nativeEvent: { isComposing: true } }],
  ] as const)('leaves %s alone%s', (html, _why, extra: Partial<EditorKeyEvent> = {}) => {
    const editor = editorWith(html);
    const before = editor.innerHTML;
    const event = key(editor, ' ', extra);
    expect(handleEditorListKey(event)).toBe(false);
    expect(event.preventDefault).not.toHaveBeenCalled();
    expect(editor.innerHTML).toBe(before);
  });

  it('answers only the space key', () => {
    const editor = editorWith('-|');
    expect(handleEditorListKey(key(editor, 'a'))).toBe(false);
  });
});

describe('selectAllInElement', () => {
  it('selects only the editor on Ctrl+A or Cmd+A', () => {
    document.body.append('page text');
    const editor = editorWith('one <b>two</b>|');
    for (const modifier of [{ ctrlKey: true }, { metaKey: true }]) {
      document.getSelection()!.removeAllRanges();
      const event = key(editor, 'a', modifier);
      expect(selectAllInElement(event)).toBe(true);
      expect(event.preventDefault).toHaveBeenCalled();
      expect(document.getSelection()!.toString()).toBe('one two');
    }
  });

  it.each([{ ctrlKey: true, shiftKey: true }, { ctrlKey: true, altKey: true }, {}])('ignores a with %j', (modifier) => {
    const editor = editorWith('one|');
    expect(selectAllInElement(key(editor, 'a', modifier))).toBe(false);
  });
});
