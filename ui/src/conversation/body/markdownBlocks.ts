// Long message bodies are drawn in pieces, so that no single step of the page
// has to parse and lay out megabytes of text at once.

/** Bodies up to this size are parsed as one document. */
export const WHOLE_BODY_LIMIT = 32 * 1024;
/** The text drawn at first, and added by each "Show more", for longer bodies. */
export const PAGE_CHARACTERS = 24 * 1024;

const FENCE = /^ {0,3}(`{3,}|~{3,})/;

/**
 * Splits Markdown at blank lines between top-level blocks, never inside a
 * fenced code block, and joins the pieces into pages of about `pageSize`
 * characters each.
 */
export function markdownPages(body: string, pageSize = PAGE_CHARACTERS): string[] {
  const pages: string[] = [];
  let page: string[] = [];
  let pageLength = 0;
  let fence: string | undefined;
  let block: string[] = [];

  const flushBlock = () => {
    if (block.length === 0) return;
    const text = block.join('\n');
    block = [];
    if (pageLength > 0 && pageLength + text.length > pageSize) {
      pages.push(page.join('\n\n'));
      page = [];
      pageLength = 0;
    }
    page.push(text);
    pageLength += text.length + 2;
  };

  for (const line of body.split('\n')) {
    const marker = FENCE.exec(line)?.[1];
    if (fence === undefined && marker) fence = marker[0]!.repeat(marker.length);
    else if (fence !== undefined && marker && marker[0] === fence[0] && marker.length >= fence.length) {
      block.push(line);
      fence = undefined;
      continue;
    }
    if (fence === undefined && line.trim() === '') flushBlock();
    else block.push(line);
  }
  flushBlock();
  if (page.length > 0) pages.push(page.join('\n\n'));
  return pages;
}
