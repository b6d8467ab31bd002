// Keys shared by the rich-text editors: select-all kept inside the editor,
// and "-" or "1." typed at the start of a line, then a space, starting a list.

/** The parts of a key event these helpers read (a React or a DOM event). */
export interface EditorKeyEvent {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  currentTarget: EventTarget | null;
  nativeEvent?: { isComposing: boolean };
  isComposing?: boolean;
  preventDefault(): void;
}

const composing = (event: EditorKeyEvent) => event.isComposing === true || event.nativeEvent?.isComposing === true;

/** Ctrl+A (Cmd+A) selects the editor's own content, not the whole page. */
export function selectAllInElement(event: EditorKeyEvent): boolean {
  if (!(event.ctrlKey || event.metaKey) || event.altKey || event.shiftKey || composing(event)) return false;
  if (event.key.toLowerCase() !== 'a' || !(event.currentTarget instanceof Node)) return false;
  const element = event.currentTarget;
  const selection = element.ownerDocument?.getSelection();
  if (!selection) return false;
  event.preventDefault();
  const range = element.ownerDocument!.createRange();
  range.selectNodeContents(element);
  selection.removeAllRanges();
  selection.addRange(range);
  return true;
}

const BLOCKS = new Set(['DIV', 'P', 'UL', 'OL', 'LI', 'BLOCKQUOTE', 'PRE', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6']);
const MARKERS: Record<string, 'ul' | 'ol'> = { '-': 'ul', '1.': 'ol' };

const breaksLine = (node: Node) => node.nodeName === 'BR' || BLOCKS.has(node.nodeName);

/**
 * A space typed right after "-" or "1.", when that is all of its line before
 * the caret and the line is not already a list item, turns the line into a
 * bulleted or numbered list; the marker goes.
 */
export function handleEditorListKey(event: EditorKeyEvent): boolean {
  if (event.key !== ' ' || event.ctrlKey || event.metaKey || event.altKey || composing(event)) return false;
  const root = event.currentTarget;
  if (!(root instanceof HTMLElement)) return false;
  const document = root.ownerDocument;
  const selection = document.getSelection();
  if (!selection || selection.rangeCount === 0 || !selection.isCollapsed) return false;
  const caret = selection.getRangeAt(0);
  if (!root.contains(caret.startContainer)) return false;

  // The block that holds the caret, and the line inside it: between line breaks or nested blocks.
  let block: Node = caret.startContainer;
  while (block !== root && !BLOCKS.has(block.nodeName)) block = block.parentNode!;
  if (
    block.nodeName === 'LI' ||
    (block instanceof Element && block.closest('li') && root.contains(block.closest('li')))
  )
    return false;
  let child: Node | null = caret.startContainer === block ? null : caret.startContainer;
  while (child && child.parentNode !== block) child = child.parentNode;
  const lineStart = document.createRange();
  const lineEnd = document.createRange();
  if (child === null) {
    // The caret sits between the block's children.
    const after = block.childNodes[caret.startOffset] ?? null;
    let first = after ? after.previousSibling : block.lastChild;
    while (first && !breaksLine(first)) first = first.previousSibling;
    if (first) lineStart.setStartAfter(first);
    else lineStart.setStart(block, 0);
    let last = after;
    while (last && !breaksLine(last)) last = last.nextSibling;
    if (last) lineEnd.setStartBefore(last);
    else lineEnd.setStart(block, block.childNodes.length);
  } else {
    let previous = child.previousSibling;
    while (previous && !breaksLine(previous)) previous = previous.previousSibling;
    if (previous) lineStart.setStartAfter(previous);
    else lineStart.setStart(block, 0);
    let next = child.nextSibling;
    while (next && !breaksLine(next)) next = next.nextSibling;
    if (next) lineEnd.setStartBefore(next);
    else lineEnd.setStart(block, block.childNodes.length);
  }
  const marker = document.createRange();
  marker.setStart(lineStart.startContainer, lineStart.startOffset);
  marker.setEnd(caret.startContainer, caret.startOffset);
  const tag = MARKERS[marker.toString()];
  if (!tag) return false;
  event.preventDefault();

  marker.deleteContents();
  const line = document.createRange();
  line.setStart(lineStart.startContainer, lineStart.startOffset);
  line.setEnd(lineEnd.startContainer, lineEnd.startOffset);
  const previousBreak =
    lineStart.startOffset > 0 ? lineStart.startContainer.childNodes[lineStart.startOffset - 1] : null;
  const content = line.extractContents();
  const nextBreak = line.startContainer.childNodes[line.startOffset] ?? null;

  const list = document.createElement(tag);
  const item = document.createElement('li');
  if (content.textContent === '' && !content.querySelector('*')) item.append(document.createElement('br'));
  else item.append(content);
  list.append(item);
  // The list is a block of its own: the line breaks around it would leave empty lines.
  const emptyBlock = block !== root && block.textContent === '' && !(block as Element).querySelector('*');
  if (emptyBlock) (block as Element).replaceWith(list);
  else {
    line.insertNode(list);
    if (previousBreak?.nodeName === 'BR') previousBreak.remove();
    if (nextBreak?.nodeName === 'BR') nextBreak.remove();
  }
  const inside = document.createRange();
  inside.setStart(item, 0);
  inside.collapse(true);
  selection.removeAllRanges();
  selection.addRange(inside);
  return true;
}
