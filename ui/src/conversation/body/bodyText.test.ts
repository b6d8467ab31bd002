import { describe, expect, it } from 'vitest';
import { splitAttachments } from './attachments';
import { markdownPages } from './markdownBlocks';
import { mentionKey, referenceClass, referencePattern, referencesByKey, splitReferences } from './mentionPattern';
import { previewPlacement } from './previewPlacement';
import { bulletsToMarkdown, truncateText } from './textHelpers';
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
  it('pages at blank lines and keeps fenced code whole', () => {
    const code = '```\nline\n\nmore\n```';
    const body = ['a'.repeat(30), code, 'b'.repeat(30), 'c'.repeat(30)].join('\n\n');
    const pages = markdownPages(body, 40);
    expect(pages.join('\n\n')).toBe(body);
    expect(pages).toContain(code);
    expect(pages.every((page) => !page.startsWith('\n'))).toBe(true);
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
