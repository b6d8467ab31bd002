// Model replies made to hurt the page, shared by the window test that shows
// they do not and the benchmark that measures what they cost.

/** A list indented one step deeper on every line: about 4 MB in 2,000 lines. */
export function indentedList(lines: number): string {
  return Array.from({ length: lines }, (_, line) => `${'  '.repeat(line)}- x`).join('\n');
}

export function hostileBodies() {
  return {
    // Streamed a line at a time, as a model writes it.
    streamed: { body: indentedList(2_000), pieces: 2_000 },
    // The longest body a reply may keep, nearly all of it one run of blanks between two words.
    saved: `x${' '.repeat(99_998)}x`,
  };
}
