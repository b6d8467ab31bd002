// Plain text and code drawn before, across the mounts of a message body. The
// first drawing of a long text shapes and lays out every word; drawn again,
// the page's caches of word shapes make it cheap, so only a first drawing is
// spread over frames.

/** As many as the Markdown cache keeps: the rows of a few screens scrolled back and forth. */
export const DRAWN_TEXT_ENTRIES = 200;

// Insertion-ordered: the least recently drawn go first.
const drawn = new Set<string>();

export function wasDrawn(text: string): boolean {
  return drawn.has(text);
}

export function noteDrawn(text: string): void {
  drawn.delete(text);
  drawn.add(text);
  while (drawn.size > DRAWN_TEXT_ENTRIES) drawn.delete(drawn.values().next().value as string);
}
