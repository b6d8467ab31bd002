import { describe, expect, it } from 'vitest';
import { partsText } from '../../areas/behaviour/chief/panelThreads';
import { readParts, writeParts } from './composerContent';

function read(html: string): string {
  const editor = document.createElement('div');
  editor.innerHTML = html;
  return partsText(readParts(editor));
}

describe('readParts', () => {
  it.each([
    ['plain text', 'plain text'],
    ['one<br>two', 'one\ntwo'],
    ['<div>one</div><div>two</div>', 'one\ntwo'],
    ['intro<ul><li>a</li><li>b</li></ul>', 'intro\n- a\n- b'],
    ['<ol><li>a</li><li>b</li></ol>', '1. a\n2. b'],
    // Text after a list stands on its own line, as it is shown.
    ['first<ul><li>second</li></ul>third', 'first\n- second\nthird'],
    ['<ul><li>a</li></ul><div>b</div>', '- a\nb'],
    ['<div>x</div><div><br></div><div>y</div>', 'x\n\ny'],
    ['say <i>this</i>', 'say *this*'],
    ['look at <span class="cos-pill" data-selector="#x">#x</span> now', 'look at [#x] now'],
  ])('reads %s', (html, text) => {
    expect(read(html)).toBe(text);
  });

  it('rebuilds the editor from its parts', () => {
    const editor = document.createElement('div');
    writeParts(editor, [
      { kind: 'text', value: 'one\ntwo ' },
      { kind: 'pill', selector: '#x' },
    ]);
    expect(partsText(readParts(editor))).toBe('one\ntwo [#x]');
  });
});
