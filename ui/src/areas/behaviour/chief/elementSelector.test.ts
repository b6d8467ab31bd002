import { describe, expect, it } from 'vitest';
import { elementReference, elementSelector, pillLabel } from './elementSelector';

function page(html: string): Document {
  document.body.innerHTML = html;
  return document;
}

describe('picked elements', () => {
  it('names an element by its unique id, else by a unique path', () => {
    const doc = page(`
      <main><button id="save" class="btn hover:bg-x active">Save</button>
      <ul class="list"><li class="item">a</li><li class="item focus-ring">b</li><li class="item">c</li></ul></main>`);
    expect(elementSelector(doc.getElementById('save')!)).toBe('#save');
    const second = doc.querySelectorAll('li')[1]!;
    const selector = elementSelector(second);
    expect(selector).toMatch(/:nth-of-type\(2\)$/);
    expect(doc.querySelectorAll(selector)).toHaveLength(1);
    expect(doc.querySelector(selector)).toBe(second);
  });

  it('cuts long text and never reads a password field', () => {
    const doc = page(`<p class="long">${'x'.repeat(100)}</p><input class="secret" type="password" value="hunter2">`);
    expect(elementReference(doc.querySelector('p')!, false).text).toBe(`${'x'.repeat(77)}...`);
    expect(elementReference(doc.querySelector('input')!, true).content).toBe('');
  });

  it.each([
    ['#save', 'Save', '#save'],
    [
      'header > div.flex.items-center > button.inline-flex.h-8.w-full.rounded-lg',
      'Search workspace',
      'button “Search workspace”',
    ],
    [
      'ul.list > li.item:nth-of-type(2)',
      'An item whose text runs on for quite a while',
      'item “An item whose text runs…”',
    ],
    ['main > section.grid.gap-4.px-3.py-2.text-default-500.rounded-xl', '', 'section.grid.gap-4.px-3.py-2.te…'],
  ])('shows %s briefly on its pill', (selector, text, label) => {
    expect(pillLabel(selector, text)).toBe(label);
  });
});
