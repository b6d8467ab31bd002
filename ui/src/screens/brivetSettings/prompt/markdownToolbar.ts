// The base-instructions editor's Markdown toolbar, as edits of a text and its
// selection: wrapping the selection, prefixing every selected line, and
// indenting or outdenting from the start of the selection's first line.

export interface TextSelection {
  text: string;
  start: number;
  end: number;
}

export type ToolbarCommand =
  | 'bold'
  | 'italic'
  | 'strikethrough'
  | 'code'
  | 'link'
  | 'heading1'
  | 'heading2'
  | 'bulleted'
  | 'numbered'
  | 'quote'
  | 'indent'
  | 'outdent';

export const TOOLBAR_COMMANDS: readonly { command: ToolbarCommand; label: string }[] = [
  { command: 'bold', label: 'Bold' },
  { command: 'italic', label: 'Italic' },
  { command: 'strikethrough', label: 'Strikethrough' },
  { command: 'code', label: 'Code' },
  { command: 'link', label: 'Link' },
  { command: 'heading1', label: 'Heading 1' },
  { command: 'heading2', label: 'Heading 2' },
  { command: 'bulleted', label: 'Bulleted list' },
  { command: 'numbered', label: 'Numbered list' },
  { command: 'quote', label: 'Quote' },
  { command: 'indent', label: 'Indent' },
  { command: 'outdent', label: 'Outdent' },
];

const WRAPS: Partial<Record<ToolbarCommand, [string, string]>> = {
  bold: ['**', '**'],
  italic: ['*', '*'],
  strikethrough: ['~~', '~~'],
  code: ['`', '`'],
  link: ['[', '](https://)'],
};

const PREFIXES: Partial<Record<ToolbarCommand, string>> = {
  heading1: '# ',
  heading2: '## ',
  bulleted: '- ',
  numbered: '1. ',
  quote: '> ',
};

function wrap({ text, start, end }: TextSelection, before: string, after: string): TextSelection {
  // An empty selection gets a word to type over, selected.
  const inner = start === end ? 'text' : text.slice(start, end);
  const next = text.slice(0, start) + before + inner + after + text.slice(end);
  return { text: next, start: start + before.length, end: start + before.length + inner.length };
}

/** Applies a change to every line from the one holding `start` to the one holding `end`. */
function eachLine({ text, start, end }: TextSelection, change: (line: string) => string): TextSelection {
  const from = text.lastIndexOf('\n', start - 1) + 1;
  const lineEnd = text.indexOf('\n', end);
  const to = lineEnd === -1 ? text.length : lineEnd;
  const lines = text.slice(from, to).split('\n').map(change).join('\n');
  return { text: text.slice(0, from) + lines + text.slice(to), start: from, end: from + lines.length };
}

function outdented(line: string): string {
  if (line.startsWith('  ')) return line.slice(2);
  if (line.startsWith(' ') || line.startsWith('\t')) return line.slice(1);
  return line;
}

export function applyToolbarCommand(selection: TextSelection, command: ToolbarCommand): TextSelection {
  const wrapping = WRAPS[command];
  if (wrapping) return wrap(selection, ...wrapping);
  const prefix = PREFIXES[command];
  if (prefix !== undefined) return eachLine(selection, (line) => prefix + line);
  return eachLine(selection, command === 'indent' ? (line) => `  ${line}` : outdented);
}
