// Parsed Markdown kept across the mounts of a message body: a row that scrolls
// out of the list and back draws from what was parsed the first time.
import type { ComponentProps, ReactElement } from 'react';
import Markdown from 'react-markdown';
import remarkGfm from 'remark-gfm';
import type { Reference } from './mentionPattern';
import { remarkReferences } from './remarkReferences';

export type RemarkPlugins = NonNullable<ComponentProps<typeof Markdown>['remarkPlugins']>;

/** Enough for the rows of a few screens scrolled back and forth; the oldest used go first. */
export const MARKDOWN_CACHE_ENTRIES = 200;

interface Entry {
  plugins: RemarkPlugins;
  element: ReactElement;
}

const entries = new Map<string, Entry>();
const pluginsByReferences = new WeakMap<readonly Reference[], RemarkPlugins>();

/** One plugin list per list of references, so bodies of one conversation share their parses. */
export function pluginsFor(references: readonly Reference[]): RemarkPlugins {
  let plugins = pluginsByReferences.get(references);
  if (!plugins) {
    plugins = [remarkGfm, remarkReferences(references)];
    pluginsByReferences.set(references, plugins);
  }
  return plugins;
}

export function isMarkdownCached(text: string, plugins: RemarkPlugins): boolean {
  return entries.get(text)?.plugins === plugins;
}

/** The drawing of `text` parsed with `plugins`, from the cache or from `parse`. */
export function cachedMarkdown(text: string, plugins: RemarkPlugins, parse: () => ReactElement): ReactElement {
  const entry = entries.get(text);
  if (entry?.plugins === plugins) {
    // Used again: it moves to the newest end.
    entries.delete(text);
    entries.set(text, entry);
    return entry.element;
  }
  const element = parse();
  entries.delete(text);
  entries.set(text, { plugins, element });
  while (entries.size > MARKDOWN_CACHE_ENTRIES) entries.delete(entries.keys().next().value as string);
  return element;
}

const WARM_UP_BODY = 'A **first** message with a [link](https://example.com) and `code`:\n\n- one\n- two';
let warmed = false;

/**
 * Parses a short body once, as the person writes: in a launch whose open
 * conversation shows no body yet the parser's code has not run, and running
 * it cold added 20 to 27 ms to the drawing of the message sent.
 */
export function warmMarkdown(): void {
  if (warmed) return;
  warmed = true;
  Markdown({ remarkPlugins: pluginsFor([]), children: WARM_UP_BODY });
}
