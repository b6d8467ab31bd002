// The composer's editable content as request parts, and back: text as text,
// element pills as pill parts, blocks and list items as lines.
import { pillLabel } from '../../areas/behaviour/chief/elementSelector';
import type { ElementReference, Part } from '../../areas/behaviour/chief/panelThreads';

export const PILL_CLASS = 'cos-pill';

function pushText(parts: Part[], value: string): void {
  if (value === '') return;
  const last = parts[parts.length - 1];
  if (last?.kind === 'text') parts[parts.length - 1] = { kind: 'text', value: last.value + value };
  else parts.push({ kind: 'text', value });
}

const BLOCKS = new Set(['DIV', 'P', 'UL', 'OL', 'LI']);

interface Reading {
  parts: Part[];
  // A block just ended: inline content after it stands on a line of its own.
  afterBlock: boolean;
}

function addText(reading: Reading, value: string): void {
  if (value === '') return;
  if (reading.afterBlock && !value.startsWith('\n')) pushText(reading.parts, '\n');
  reading.afterBlock = false;
  pushText(reading.parts, value);
}

function walk(node: Node, reading: Reading, root: Node, italic: boolean): void {
  const { parts } = reading;
  if (node.nodeType === Node.TEXT_NODE) {
    const text = node.textContent ?? '';
    addText(reading, italic && text.trim() !== '' ? `*${text}*` : text);
    return;
  }
  if (!(node instanceof HTMLElement)) return;
  if (node.classList.contains(PILL_CLASS)) {
    if (reading.afterBlock) addText(reading, '\n');
    parts.push({ kind: 'pill', selector: node.dataset.selector ?? '' });
    return;
  }
  if (node.tagName === 'BR') {
    addText(reading, '\n');
    return;
  }
  const block = BLOCKS.has(node.tagName) && node !== root;
  if (block) {
    reading.afterBlock = false;
    // A block starts a line unless one was just started (a list's first item, a block after a break).
    const last = parts[parts.length - 1];
    if (last && !(last.kind === 'text' && last.value.endsWith('\n'))) pushText(parts, '\n');
  }
  if (node.tagName === 'LI') {
    const list = node.parentElement;
    const position = list ? [...list.children].indexOf(node) + 1 : 1;
    pushText(parts, list?.tagName === 'OL' ? `${position}. ` : '- ');
  }
  const nextItalic = italic || node.tagName === 'EM' || node.tagName === 'I';
  for (const child of node.childNodes) walk(child, reading, root, nextItalic);
  if (block) reading.afterBlock = true;
}

/** The parts of the editor's content. */
export function readParts(root: HTMLElement): Part[] {
  const reading: Reading = { parts: [], afterBlock: false };
  for (const child of root.childNodes) walk(child, reading, root, false);
  return reading.parts;
}

/** A pill: the element's short name shown, its whole selector kept and in the tooltip. */
export function pillElement(document: Document, selector: string, text?: string): HTMLElement {
  const pill = document.createElement('span');
  pill.className = `${PILL_CLASS} inline-block max-w-56 truncate align-bottom rounded-md bg-primary-100 px-1.5 text-xs font-medium text-primary-700`;
  pill.contentEditable = 'false';
  pill.dataset.selector = selector;
  pill.textContent = pillLabel(selector, text);
  pill.title = selector;
  return pill;
}

/** Fills the editor from a stored draft. */
export function writeParts(
  root: HTMLElement,
  parts: readonly Part[],
  references: readonly ElementReference[] = [],
): void {
  root.replaceChildren();
  for (const part of parts) {
    if (part.kind === 'pill') {
      const text = references.find((reference) => reference.selector === part.selector)?.text;
      root.append(pillElement(root.ownerDocument, part.selector, text));
      continue;
    }
    part.value.split('\n').forEach((line, index) => {
      if (index > 0) root.append(root.ownerDocument.createElement('br'));
      if (line !== '') root.append(line);
    });
  }
}

/** The references of the pills in the content, each kept by its selector. */
export function pillReferences(
  parts: readonly Part[],
  kept: ReadonlyMap<string, ElementReference>,
): ElementReference[] {
  return parts.flatMap((part) =>
    part.kind === 'pill' ? [kept.get(part.selector) ?? { selector: part.selector, text: '' }] : [],
  );
}

/** The pill of the editor that holds the node, if any. */
function pillHolding(root: HTMLElement, node: Node): HTMLElement | undefined {
  const element = node instanceof HTMLElement ? node : node.parentElement;
  const pill = element?.closest<HTMLElement>(`.${PILL_CLASS}`);
  return pill && pill !== root && root.contains(pill) ? pill : undefined;
}

/**
 * A click on a pill puts the caret inside its text, where nothing typed is
 * kept: the pill is not editable. The caret goes beside the pill instead,
 * on the side of the half that was hit. True when it was moved.
 */
export function caretOutOfPill(root: HTMLElement): boolean {
  const selection = root.ownerDocument.getSelection();
  if (!selection || selection.rangeCount === 0 || !selection.isCollapsed) return false;
  const caret = selection.getRangeAt(0);
  const pill = pillHolding(root, caret.startContainer);
  if (!pill) return false;
  const length = pill.textContent?.length ?? 0;
  const before = caret.startContainer.nodeType === Node.TEXT_NODE && caret.startOffset * 2 < length;
  const moved = root.ownerDocument.createRange();
  const beside = before ? pill.previousSibling : pill.nextSibling;
  if (beside?.nodeType === Node.TEXT_NODE) moved.setStart(beside, before ? (beside.textContent?.length ?? 0) : 0);
  else if (before) moved.setStartBefore(pill);
  else moved.setStartAfter(pill);
  moved.collapse(true);
  selection.removeAllRanges();
  selection.addRange(moved);
  return true;
}

/** Inserts a picked element's pill at the caret, or at the end when the caret is elsewhere. */
export function insertPill(root: HTMLElement, reference: ElementReference): void {
  const document = root.ownerDocument;
  caretOutOfPill(root);
  const selection = document.getSelection();
  let range: Range;
  if (selection && selection.rangeCount > 0 && root.contains(selection.getRangeAt(0).startContainer)) {
    range = selection.getRangeAt(0);
    range.deleteContents();
  } else {
    range = document.createRange();
    range.selectNodeContents(root);
    range.collapse(false);
  }
  const fragment = document.createDocumentFragment();
  fragment.append(pillElement(document, reference.selector, reference.text));
  const after = document.createTextNode(
    reference.content !== undefined ? ` <content>${reference.content}</content> ` : ' ',
  );
  fragment.append(after);
  range.insertNode(fragment);
  const caret = document.createRange();
  caret.setStartAfter(after);
  caret.collapse(true);
  selection?.removeAllRanges();
  selection?.addRange(caret);
}
