// Long or costly message bodies are drawn in pieces, so that no single step of
// the page has to parse and lay out megabytes of text at once. The Markdown
// parser's cost also grows much faster than the text with containers nested in
// one another and with runs of brackets or emphasis marks (a few kilobytes of
// "[" or ">" held the window for seconds), so a block of a body past the
// bounds below is shown as the text it is, never parsed.

/** Bodies up to this size are parsed as one document when they are within the bounds below. */
export const WHOLE_BODY_LIMIT = 32 * 1024;
/** The text drawn at first, and added by each "Show more", for longer bodies. */
export const PAGE_CHARACTERS = 24 * 1024;

export interface MarkdownLimits {
  /** Characters of a body parsed as one document when it is within the other bounds. */
  wholeBodyCharacters: number;
  /** Characters drawn in one part. */
  pageCharacters: number;
  /** Characters of one block between blank lines parsed as Markdown. */
  blockCharacters: number;
  /** Quotes and list items inside one another, read from the start of a line. */
  nesting: number;
  /** Markdown marks (emphasis, brackets, code, tables, list items, nesting) parsed at once. */
  marks: number;
  /** Characters of text drawn as written in one part: one long line takes the page long to lay out. */
  textCharacters: number;
}

export const MARKDOWN_LIMITS: MarkdownLimits = {
  wholeBodyCharacters: WHOLE_BODY_LIMIT,
  pageCharacters: PAGE_CHARACTERS,
  blockCharacters: WHOLE_BODY_LIMIT,
  nesting: 16,
  marks: 500,
  textCharacters: 8 * 1024,
};

/** One piece of a body as it is drawn. */
export type BodyPart =
  | { kind: 'markdown'; text: string }
  /** A fenced code block past the bounds, drawn as code without parsing. */
  | { kind: 'code'; language: string | undefined; code: string }
  /** A block past the bounds, drawn as written. */
  | { kind: 'text'; text: string };

const OPENING_FENCE = /^ {0,3}(`{3,}|~{3,})(.*)$/;
const CLOSING_FENCE = /^ {0,3}(`{3,}|~{3,})[ \t]*$/;
const LIST_MARKER = /^(?:[-+*]|\d{1,9}[.)])(?=[ \t]|$)/;

/** The fence a line opens, if any: a backtick fence's info string holds no backtick. */
function openedFence(line: string): { marker: string; info: string } | undefined {
  const match = OPENING_FENCE.exec(line);
  if (!match) return undefined;
  const [, marker, info] = match as unknown as [string, string, string];
  if (marker[0] === '`' && info.includes('`')) return undefined;
  return { marker, info };
}

function closesFence(line: string, marker: string): boolean {
  const match = CLOSING_FENCE.exec(line);
  return match !== null && match[1]![0] === marker[0] && match[1]!.length >= marker.length;
}

interface Cost {
  marks: number;
  nesting: number;
}

// Indexed by character code: the marks are all ASCII. A character at a time
// through a string's iterator cost a long body's first drawing 10 ms and more.
const MARK_CODES = new Uint8Array(128);
for (const mark of '*_~[]<>!`|\\') MARK_CODES[mark.charCodeAt(0)] = 1;

/** Containers opened at the start of a line, and its indentation in steps of four columns. */
function lineNesting(line: string): { depth: number; markers: number } {
  let at = 0;
  let columns = 0;
  let markers = 0;
  for (;;) {
    while (line[at] === ' ' || line[at] === '\t') columns += line[at++] === '\t' ? 4 : 1;
    if (line[at] === '>') {
      markers += 1;
      at += 1;
      continue;
    }
    const marker = LIST_MARKER.exec(line.slice(at, at + 11));
    if (!marker) break;
    markers += 1;
    at += marker[0].length;
  }
  return { depth: markers + Math.floor(columns / 4), markers };
}

/** What parsing these lines asks of the Markdown parser, fenced code included: a fence is only a guess here. */
function costOf(lines: readonly string[]): Cost {
  let marks = 0;
  let nesting = 0;
  for (const line of lines) {
    // Every line is read again by each container it sits in.
    const { depth, markers } = lineNesting(line);
    nesting = Math.max(nesting, depth);
    marks += Math.max(depth, markers);
    for (let at = 0; at < line.length; at += 1) marks += MARK_CODES[line.charCodeAt(at)] ?? 0;
  }
  return { marks, nesting };
}

interface Block {
  lines: string[];
  text: string;
}

/** Splits Markdown at blank lines between top-level blocks, never inside a fenced code block. */
function blocksOf(body: string): Block[] {
  const blocks: Block[] = [];
  let lines: string[] = [];
  let fence: string | undefined;
  const flush = () => {
    if (lines.length > 0) blocks.push({ lines, text: lines.join('\n') });
    lines = [];
  };
  for (const line of body.split('\n')) {
    if (fence === undefined) {
      const opened = openedFence(line);
      if (opened) fence = opened.marker;
      else if (line.trim() === '') {
        flush();
        continue;
      }
    } else if (closesFence(line, fence)) {
      fence = undefined;
    }
    lines.push(line);
  }
  flush();
  return blocks;
}

/** The code of a block that is one fenced code block and nothing else. */
function fencedCode(block: Block): { language: string | undefined; code: string } | undefined {
  const opened = openedFence(block.lines[0]!);
  if (!opened) return undefined;
  const rest = block.lines.slice(1);
  const closed = rest.findIndex((line) => closesFence(line, opened.marker));
  if (closed !== -1 && closed !== rest.length - 1) return undefined;
  const code = closed === -1 ? rest : rest.slice(0, closed);
  const language = opened.info.trim().split(/\s+/)[0];
  return { language: language === '' ? undefined : language, code: code.length > 0 ? `${code.join('\n')}\n` : '' };
}

function withinLimits(cost: Cost, characters: number, limits: MarkdownLimits): boolean {
  return cost.nesting <= limits.nesting && cost.marks <= limits.marks && characters <= limits.blockCharacters;
}

/** Pieces of at most `size` characters, cut after a line break where there is one. */
function textPieces(text: string, size: number): string[] {
  const pieces: string[] = [];
  let rest = text;
  while (rest.length > size) {
    let cut = rest.lastIndexOf('\n', size - 1) + 1;
    if (cut === 0) cut = size;
    // Never between the two halves of a character outside the basic plane.
    const code = rest.charCodeAt(cut - 1);
    if (code >= 0xd800 && code <= 0xdbff) cut -= 1;
    pieces.push(rest.slice(0, cut));
    rest = rest.slice(cut);
  }
  if (rest !== '') pieces.push(rest);
  return pieces;
}

/**
 * The pages of a body, each a list of parts: Markdown parsed together, and
 * blocks past the bounds drawn as code or text. A body within the bounds and
 * up to `wholeBodyCharacters` is one page of one Markdown part; otherwise a
 * page holds about `pageCharacters` characters, at most `marks` marks and at
 * most `textCharacters` characters of text drawn as written.
 */
export function bodyPages(body: string, limits: MarkdownLimits = MARKDOWN_LIMITS): BodyPart[][] {
  if (body.length <= limits.wholeBodyCharacters && withinLimits(costOf(body.split('\n')), body.length, limits)) {
    return [[{ kind: 'markdown', text: body }]];
  }
  const pages: BodyPart[][] = [];
  let parts: BodyPart[] = [];
  let used = { characters: 0, marks: 0, text: 0 };
  const add = (part: BodyPart, characters: number, marks: number, text: number) => {
    const full =
      used.characters + characters > limits.pageCharacters ||
      used.marks + marks > limits.marks ||
      used.text + text > limits.textCharacters;
    if (parts.length > 0 && full) {
      pages.push(parts);
      parts = [];
      used = { characters: 0, marks: 0, text: 0 };
    }
    const last = parts.at(-1);
    if (part.kind === 'markdown' && last?.kind === 'markdown') last.text = `${last.text}\n\n${part.text}`;
    else parts.push(part);
    used = { characters: used.characters + characters + 2, marks: used.marks + marks, text: used.text + text };
  };
  for (const block of blocksOf(body)) {
    const characters = block.text.length;
    // A block past the size bound is never parsed: its marks need no counting.
    const cost = characters <= limits.blockCharacters ? costOf(block.lines) : undefined;
    const parsed = cost !== undefined && withinLimits(cost, characters, limits);
    const code = parsed ? undefined : fencedCode(block);
    if (parsed) add({ kind: 'markdown', text: block.text }, characters, cost.marks, 0);
    else if (code) add({ kind: 'code', ...code }, characters, 0, 0);
    else {
      for (const piece of textPieces(block.text, limits.textCharacters)) {
        add({ kind: 'text', text: piece }, piece.length, 0, piece.length);
      }
    }
  }
  if (parts.length > 0) pages.push(parts);
  return pages;
}

function pageCharacters(page: readonly BodyPart[]): number {
  return page.reduce((sum, part) => sum + (part.kind === 'code' ? part.code.length : part.text.length), 0);
}

/**
 * How many pages are drawn at first and after each "Show more": all of a body
 * up to `wholeBodyCharacters`, else about `pageCharacters` characters at a time.
 */
export function revealSteps(pages: readonly BodyPart[][], limits: MarkdownLimits = MARKDOWN_LIMITS): number[] {
  const total = pages.reduce((sum, page) => sum + pageCharacters(page), 0);
  if (total <= limits.wholeBodyCharacters) return [pages.length];
  const steps: number[] = [];
  let characters = 0;
  pages.forEach((page, index) => {
    const size = pageCharacters(page);
    if (index > 0 && characters + size > limits.pageCharacters) {
      steps.push(index);
      characters = 0;
    }
    characters += size;
  });
  steps.push(pages.length);
  return steps;
}
