// Files a message names at its end, for the reader and for a Brivet to open.

const TRAILER_HEADING = '\n\nAttached files (read these files; inspect images as visual references):';

export interface SplitBody {
  body: string;
  paths: string[];
}

/** The body without its attachment trailer, and the paths the trailer lists. */
export function splitAttachments(text: string): SplitBody {
  const at = text.lastIndexOf(TRAILER_HEADING);
  if (at === -1) return { body: text, paths: [] };
  const lines = text
    .slice(at + TRAILER_HEADING.length)
    .split('\n')
    .filter((line, index) => index > 0 || line !== '');
  const paths: string[] = [];
  for (const line of lines) {
    if (line.trim() === '') continue;
    let value: unknown;
    try {
      value = JSON.parse(line);
    } catch {
      return { body: text, paths: [] };
    }
    if (typeof value !== 'string') return { body: text, paths: [] };
    paths.push(value);
  }
  return { body: text.slice(0, at), paths };
}
