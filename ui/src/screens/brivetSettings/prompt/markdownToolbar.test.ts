import { describe, expect, it } from 'vitest';
import { applyToolbarCommand, type TextSelection, type ToolbarCommand } from './markdownToolbar';

const at = (text: string, start: number, end = start): TextSelection => ({ text, start, end });

describe('the Markdown toolbar', () => {
  it.each<[ToolbarCommand, TextSelection, TextSelection]>([
    ['bold', at('say hi', 4, 6), at('say **hi**', 6, 8)],
    ['italic', at('hi', 0, 2), at('*hi*', 1, 3)],
    ['strikethrough', at('hi', 0, 2), at('~~hi~~', 2, 4)],
    ['code', at('x', 0, 1), at('`x`', 1, 2)],
    ['link', at('site', 0, 4), at('[site](https://)', 1, 5)],
    ['bold', at('ab', 1), at('a**text**b', 3, 7)],
    ['heading1', at('a\nb\nc', 1, 3), at('# a\n# b\nc', 0, 7)],
    ['heading2', at('one', 2), at('## one', 0, 6)],
    ['bulleted', at('a\nb', 0, 3), at('- a\n- b', 0, 7)],
    ['numbered', at('a', 0), at('1. a', 0, 4)],
    ['quote', at('x\ny', 2), at('x\n> y', 2, 5)],
    ['indent', at('a\nb', 0, 3), at('  a\n  b', 0, 7)],
    ['outdent', at('  a\n b\n\tc\nd', 0, 10), at('a\nb\nc\nd', 0, 7)],
  ])('%s turns %o into %o', (command, before, after) => {
    expect(applyToolbarCommand(before, command)).toEqual(after);
  });
});
