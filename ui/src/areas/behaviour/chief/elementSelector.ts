// What an element picked in the running interface is called in a request: a
// CSS selector that finds exactly that element, and its visible text.
import type { ElementReference } from './panelThreads';

const escape = (value: string) =>
  typeof CSS !== 'undefined' && CSS.escape ? CSS.escape(value) : value.replace(/[^\w-]/g, '\\$&');

function selectsOnly(element: Element, selector: string): boolean {
  try {
    const found = element.ownerDocument.querySelectorAll(selector);
    return found.length === 1 && found[0] === element;
  } catch {
    return false;
  }
}

function levelOf(element: Element): string {
  const classes = [...element.classList].filter(
    (name) => !name.startsWith('hover') && !name.startsWith('focus') && name !== 'active',
  );
  return [element.tagName.toLowerCase(), ...classes.map(escape)].join('.');
}

/** A selector for the element: its id when that is unique, else a path of at most six levels. */
export function elementSelector(element: Element): string {
  if (element.id && selectsOnly(element, `#${escape(element.id)}`)) return `#${escape(element.id)}`;
  const body = element.ownerDocument.body;
  const levels: string[] = [];
  for (let node: Element | null = element; node && node !== body && levels.length < 6; node = node.parentElement) {
    levels.unshift(levelOf(node));
    const path = () => levels.join(' > ');
    const accepted = () => (levels.length > 1 || /[.#]/.test(path())) && selectsOnly(element, path());
    if (accepted()) return path();
    const siblings = node.parentElement
      ? [...node.parentElement.children].filter((c) => c.tagName === node.tagName)
      : [];
    if (siblings.length > 1) {
      levels[0] = `${levels[0]}:nth-of-type(${siblings.indexOf(node) + 1})`;
      if (accepted()) return path();
    }
  }
  return levels.join(' > ');
}

const collapse = (text: string) => text.replace(/\s+/g, ' ').trim();

/**
 * The reference a picked element becomes. A password field's value is never
 * read: it would end up in a prompt, a plan file and a commit message.
 */
export function elementReference(element: Element, withContent: boolean): ElementReference {
  const full = collapse(element.textContent ?? '');
  const text = full.length > 80 ? `${full.slice(0, 77)}...` : full;
  const reference: ElementReference = { selector: elementSelector(element), text };
  if (withContent) reference.content = elementContent(element);
  return reference;
}

function elementContent(element: Element): string {
  if (element instanceof HTMLInputElement) return element.type === 'password' ? '' : element.value;
  if (element instanceof HTMLTextAreaElement || element instanceof HTMLSelectElement) return element.value;
  return element instanceof HTMLElement
    ? element.innerText || (element.textContent ?? '')
    : (element.textContent ?? '');
}

// What a person calls an element of a given tag; other tags go by their own name.
const ROLE_WORDS: Record<string, string> = {
  a: 'link',
  button: 'button',
  input: 'field',
  textarea: 'field',
  select: 'menu',
  img: 'image',
  svg: 'icon',
  li: 'item',
  nav: 'navigation',
  h1: 'heading',
  h2: 'heading',
  h3: 'heading',
  h4: 'heading',
  h5: 'heading',
  h6: 'heading',
  p: 'text',
  span: 'text',
  label: 'label',
  table: 'table',
  tr: 'row',
  td: 'cell',
};

const LABEL_TEXT = 24;
const LABEL_LEVEL = 32;

const cut = (text: string, limit: number) => (text.length > limit ? `${text.slice(0, limit - 1).trimEnd()}…` : text);

/**
 * How a pill names its element where a person reads it: the id, else the kind
 * of element and the start of its text. A path of utility classes says
 * little to a person; the pill keeps the whole selector for the request.
 */
export function pillLabel(selector: string, text = ''): string {
  if (/^#[^\s>.:[]+$/.test(selector)) return cut(selector, LABEL_LEVEL);
  const last = selector.split(' > ').pop() ?? selector;
  const tag = /^[a-z][a-z0-9-]*/.exec(last)?.[0] ?? '';
  const shown = collapse(text);
  if (shown === '') return cut(last, LABEL_LEVEL);
  return `${ROLE_WORDS[tag] ?? tag} “${cut(shown, LABEL_TEXT)}”`;
}
