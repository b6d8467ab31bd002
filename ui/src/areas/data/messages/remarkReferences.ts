// A Markdown syntax-tree step that turns reference tokens in text into links
// to their references, leaving text inside links and code alone.
import { referencePattern, referencesByKey, splitReferences, type Reference } from './mentionPattern';

interface MarkdownNode {
  type: string;
  value?: string;
  url?: string;
  children?: MarkdownNode[];
}

const OPAQUE = new Set(['link', 'linkReference', 'code', 'inlineCode', 'html', 'image', 'imageReference']);

function rewrite(node: MarkdownNode, split: (text: string) => MarkdownNode[] | undefined): void {
  if (!node.children || OPAQUE.has(node.type)) return;
  const next: MarkdownNode[] = [];
  for (const child of node.children) {
    if (child.type === 'text' && child.value !== undefined) {
      next.push(...(split(child.value) ?? [child]));
    } else {
      rewrite(child, split);
      next.push(child);
    }
  }
  node.children = next;
}

/** The plugin for the given references; nothing happens without any. */
export function remarkReferences(references: readonly Reference[]) {
  if (references.length === 0) return () => undefined;
  const pattern = referencePattern(references);
  const byKey = referencesByKey(references);
  const split = (text: string): MarkdownNode[] | undefined => {
    const segments = splitReferences(text, pattern, byKey);
    if (!segments.some((segment) => segment.reference)) return undefined;
    return segments.map((segment) =>
      segment.reference
        ? { type: 'link', url: segment.reference.href, children: [{ type: 'text', value: segment.text }] }
        : { type: 'text', value: segment.text },
    );
  };
  return () => (tree: MarkdownNode) => rewrite(tree, split);
}
