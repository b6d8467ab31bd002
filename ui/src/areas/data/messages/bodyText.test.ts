import { describe, expect, it } from 'vitest';
import { splitAttachments } from './attachments';
import { bodyPages, MARKDOWN_LIMITS, type BodyPart } from './markdownBlocks';
import { mentionKey, referenceClass, referencePattern, referencesByKey, splitReferences } from './mentionPattern';
import { previewPlacement } from './previewPlacement';
import { bulletsToMarkdown, truncateText } from '../../../kit/textHelpers';
import { exchangeKeys } from './toolSections';

const HEADING = 'Attached files (read these files; inspect images as visual references):';

describe('message text helpers', () => {
  it('truncates to the limit with an ellipsis and collapses white space', () => {
    expect(truncateText('a'.repeat(300))).toBe(`${'a'.repeat(239)}…`);
    expect(truncateText('  one \n\t two  ')).toBe('one two');
    expect(truncateText('abc def', 5)).toBe('abc…');
  });

  it('turns composer bullets back into hyphens at line starts only', () => {
    expect(bulletsToMarkdown('• one\n  • two\nnot • this')).toBe('- one\n  - two\nnot • this');
  });

  it.each([
    ['one JSON path', `Look\n\n${HEADING}\n"/tmp/Shot.PNG"`, 'Look', ['/tmp/Shot.PNG']],
    ['a line that is not a JSON string', `Look\n\n${HEADING}\n/tmp/shot.png`, `Look\n\n${HEADING}\n/tmp/shot.png`, []],
    ['a JSON number', `Look\n\n${HEADING}\n42`, `Look\n\n${HEADING}\n42`, []],
    ['the last of two trailers', `a\n\n${HEADING}\n"/x"\n\n${HEADING}\n"/y"`, `a\n\n${HEADING}\n"/x"`, ['/y']],
    ['no trailer', 'plain', 'plain', []],
  ])('splits an attachment trailer: %s', (_name, text, body, paths) => {
    expect(splitAttachments(text)).toEqual({ body, paths });
  });

  it('keys repeated identical tool exchanges by their count', () => {
    const exchange = { tool: 'codex', model: 'gpt', prompt: 'fix it', status: 'complete' as const, output: '' };
    const keys = exchangeKeys('m1', [exchange, exchange, { ...exchange, prompt: 'other' }]);
    expect(keys[0]).toMatch(/^m1:codex:[0-9a-z]+:1$/);
    expect(keys[1]).toBe(keys[0]!.replace(/:1$/, ':2'));
    expect(keys[2]).toMatch(/:1$/);
    expect(keys[2]).not.toBe(keys[0]);
  });
});

describe('reference tokens', () => {
  const references = [
    { label: '@ana', href: '#dm/ana' },
    { label: '#general', href: '#channel/general' },
    { label: 'project:apollo', href: '#project/p1' },
    { label: 'Ana Detail', href: '#/brivets/ana', matchText: true },
  ];
  const pattern = referencePattern(references);
  const byKey = referencesByKey(references);
  const tokens = (text: string) =>
    splitReferences(text, pattern, byKey)
      .filter((segment) => segment.reference)
      .map((segment) => [segment.text, segment.reference!.href]);

  it.each([
    [
      'Ask @Ana in #general',
      [
        ['@Ana', '#dm/ana'],
        ['#general', '#channel/general'],
      ],
    ],
    ['mail ana@ana.com or x@ana', []],
    [
      'see @project:Apollo and /apollo',
      [
        ['project:Apollo', '#project/p1'],
        ['/apollo', '#project/p1'],
      ],
    ],
    ['path /apollo/src and a/apollo', []],
    ['@anabel and @ana-x are others', []],
    ['open Ana Detail.', [['Ana Detail', '#/brivets/ana']]],
    ['not Ana Details or Ana Detail.md', []],
  ])('%s', (text, expected) => {
    expect(tokens(text)).toEqual(expected);
  });

  it('gives each token its key and class', () => {
    expect([mentionKey('/Apollo'), mentionKey('@Project:X'), mentionKey('#Gen')]).toEqual([
      'project:apollo',
      'project:x',
      '#gen',
    ]);
    expect(['#a', '/a', '@project:a', '@a'].map(referenceClass)).toEqual([
      'reference--channel',
      'reference--project',
      'reference--project',
      'reference--person',
    ]);
  });
});

describe('long bodies', () => {
  const markdownOf = (pages: BodyPart[][]) =>
    pages.map((page) => page.map((part) => (part.kind === 'markdown' ? part.text : `<${part.kind}>`)).join('\n\n'));

  it('pages at blank lines and keeps fenced code whole', () => {
    const code = '```\nline\n\nmore\n```';
    const body = ['a'.repeat(30), code, 'b'.repeat(30), 'c'.repeat(30)].join('\n\n');
    const pages = markdownOf(bodyPages(body, { ...MARKDOWN_LIMITS, wholeBodyCharacters: 40, pageCharacters: 40 }));
    expect(pages.join('\n\n')).toBe(body);
    expect(pages).toContain(code);
    expect(pages.every((page) => !page.startsWith('\n'))).toBe(true);
  });

  it('parses a body within the bounds whole, nesting, tables and code included', () => {
    const body =
      '> quoted\n> - a list\n>   - inside it\n\n| a | b |\n|---|---|\n| [x](y) | **z** |\n\n```ts\nconst a = [1];\n```';
    expect(bodyPages(body)).toEqual([[{ kind: 'markdown', text: body }]]);
  });

  const nestedList = Array.from({ length: 40 }, (_, level) => `${'  '.repeat(level)}- level ${level}`).join('\n');
  it.each([
    ['60 KB of "["', '['.repeat(60_000)],
    ['1,000 nested quotes', `${'>'.repeat(1_000)} deep`],
    ['quotes nested with spaces', `${'> '.repeat(17)}deep`],
    ['list items nested on one line', `${'- '.repeat(17)}deep`],
    ['numbered items nested on one line', `${'1. '.repeat(17)}deep`],
    ['a list nested 40 levels by indentation', nestedList],
    ['a run of emphasis marks', '*a'.repeat(1_001)],
    ['a run of closing brackets', ']'.repeat(1_001)],
    ['a paragraph over 32 KiB', 'word '.repeat(7_000)],
    ['a line of emoji over 32 KiB', `x${'😀'.repeat(20_000)}`],
    ['a fence whose info string holds a backtick', `\`\`\`js\`\n${'['.repeat(2_000)}`],
  ])('shows %s as text, never parsing it, a few kilobytes a part', (_case, body) => {
    const parts = bodyPages(body).flat();
    expect(parts.every((part) => part.kind === 'text' && part.text.length <= MARKDOWN_LIMITS.textCharacters)).toBe(
      true,
    );
    const texts = parts.map((part) => (part as { text: string }).text);
    expect(texts.join('')).toBe(body);
    expect(texts.filter((text) => /[\uD800-\uDBFF]$/.test(text))).toEqual([]);
  });

  it('keeps the blocks within the bounds as Markdown around one past them, in order', () => {
    const body = ['Before **it**.', '['.repeat(5_000), '- after', '- it'].join('\n\n');
    expect(bodyPages(body)).toEqual([
      [
        { kind: 'markdown', text: 'Before **it**.' },
        { kind: 'text', text: '['.repeat(5_000) },
        { kind: 'markdown', text: '- after\n\n- it' },
      ],
    ]);
  });

  it('draws an oversized fenced code block as code without parsing it', () => {
    const lines = Array.from({ length: 2_000 }, (_, index) => `call(items[${index}], "<${index}>") // *x*`);
    const pages = bodyPages(['Here:', `~~~python extra\n${lines.join('\n')}\n~~~`].join('\n\n'));
    expect(pages).toEqual([
      [{ kind: 'markdown', text: 'Here:' }],
      [{ kind: 'code', language: 'python', code: `${lines.join('\n')}\n` }],
    ]);
  });

  it('parses at most the marks one part may hold, paging the rest', () => {
    const block = '**bold** `c` [a](b) '.repeat(20); // 160 marks
    const pages = bodyPages(Array.from({ length: 7 }, () => block).join('\n\n'));
    expect(pages.map((page) => page.map((part) => part.kind))).toEqual([['markdown'], ['markdown'], ['markdown']]);
    expect(pages.map((page) => (page[0] as { text: string }).text.split('\n\n').length)).toEqual([3, 3, 1]);
  });
});

describe('preview placement', () => {
  const viewport = { width: 800, height: 600 };
  it.each([
    ['below when it fits', { left: 100, top: 100, bottom: 120 }, { left: 100, top: 124 }],
    ['above near the bottom', { left: 100, top: 500, bottom: 520 }, { left: 100, top: 296 }],
    ['inside the right edge', { left: 700, top: 100, bottom: 120 }, { left: 492, top: 124 }],
    ['never above the top margin', { left: 0, top: 150, bottom: 590 }, { left: 8, top: 8 }],
  ])('%s', (_name, link, expected) => {
    expect(previewPlacement(link, { width: 300, height: 200 }, viewport)).toEqual(expected);
  });
});
