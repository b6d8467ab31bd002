// Lists in the composer: a typed "- " becomes a bullet, Enter continues a
// list item and Enter on an empty item ends the list.

export interface Edit {
  draft: string;
  caret: number;
}

/** After typing: a hyphen and a blank at the start of a line become "• ". */
export function bulletAfterTyping(draft: string, caret: number): Edit | undefined {
  const lineStart = draft.lastIndexOf('\n', caret - 1) + 1;
  const typed = draft.slice(lineStart, caret);
  const match = /^([ \t]*)- $/.exec(typed);
  if (!match) return undefined;
  const bullet = `${match[1]}• `;
  return { draft: draft.slice(0, lineStart) + bullet + draft.slice(caret), caret: lineStart + bullet.length };
}

const ITEM = /^([ \t]*)(?:([-*+\u2022])|(\d+)\.) (.*)$/;

/** Enter at the end of a list line: the next item, or the end of the list on an empty item. */
export function continueList(draft: string, selectionStart: number, selectionEnd: number): Edit | undefined {
  if (selectionStart !== selectionEnd) return undefined;
  const caret = selectionStart;
  const lineEnd = draft.indexOf('\n', caret);
  if (lineEnd !== -1 ? lineEnd !== caret : caret !== draft.length) return undefined;
  const lineStart = draft.lastIndexOf('\n', caret - 1) + 1;
  const match = ITEM.exec(draft.slice(lineStart, caret));
  if (!match) return undefined;
  const [, indent = '', symbol, number, content = ''] = match;
  if (content.trim() === '') {
    return { draft: draft.slice(0, lineStart) + draft.slice(caret), caret: lineStart };
  }
  const marker = symbol ?? `${Number(number) + 1}.`;
  const next = `\n${indent}${marker} `;
  return { draft: draft.slice(0, caret) + next + draft.slice(caret), caret: caret + next.length };
}
