import { createElement } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { cachedMarkdown, isMarkdownCached, MARKDOWN_CACHE_ENTRIES, pluginsFor } from './markdownCache';

describe('parsed Markdown kept across mounts', () => {
  it('parses a text once per list of references, and forgets the least recently used beyond its bound', () => {
    const references = [{ label: '@avery', href: '#dm/human-avery' }];
    const plugins = pluginsFor(references);
    expect(pluginsFor(references)).toBe(plugins);
    const parse = vi.fn((text: string) => createElement('p', null, text));

    const first = cachedMarkdown('kept', plugins, () => parse('kept'));
    expect(cachedMarkdown('kept', plugins, () => parse('kept'))).toBe(first);
    expect(parse).toHaveBeenCalledTimes(1);
    // Other references link other names: the same text is parsed again for them.
    const other = pluginsFor([]);
    expect(isMarkdownCached('kept', other)).toBe(false);
    expect(cachedMarkdown('kept', other, () => parse('kept'))).not.toBe(first);

    cachedMarkdown('oldest', plugins, () => parse('oldest'));
    cachedMarkdown('used again', plugins, () => parse('used again'));
    for (let index = 0; index < MARKDOWN_CACHE_ENTRIES - 1; index++) {
      if (index === 10) cachedMarkdown('used again', plugins, () => parse('used again'));
      cachedMarkdown(`filler ${index}`, plugins, () => parse(`filler ${index}`));
    }
    expect(isMarkdownCached('oldest', plugins)).toBe(false);
    expect(isMarkdownCached('used again', plugins)).toBe(true);
  });
});
