// Small text helpers the conversation shares with other panels.

/** Turns the composer's "• " bullets back into Markdown list items. */
export function bulletsToMarkdown(text: string): string {
  return text.replace(/^([ \t]*)\u2022 /gm, '$1- ');
}

/** One line of at most `max` characters, cut with an ellipsis. */
export function truncateText(text: string, max = 240): string {
  const collapsed = text.trim().replace(/\s+/g, ' ');
  const characters = [...collapsed];
  if (characters.length <= max) return collapsed;
  return `${characters
    .slice(0, Math.max(0, max - 1))
    .join('')
    .trimEnd()}…`;
}
