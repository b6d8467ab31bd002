// Small text measures shared by the engine's limits.

/** Characters as a person counts them: code points, so an emoji is one. */
export function characterCount(text: string): number {
  let count = text.length;
  for (let index = 0; index < text.length - 1; index += 1) {
    const code = text.charCodeAt(index);
    if (code >= 0xd800 && code <= 0xdbff) {
      const next = text.charCodeAt(index + 1);
      if (next >= 0xdc00 && next <= 0xdfff) {
        count -= 1;
        index += 1;
      }
    }
  }
  return count;
}

export function exceedsCharacters(text: string, limit: number): boolean {
  // A string never has more code points than code units: skip the walk when it cannot matter.
  return text.length > limit && characterCount(text) > limit;
}

/** The text cut to at most `limit` characters, never inside a character. */
export function firstCharacters(text: string, limit: number): string {
  if (!exceedsCharacters(text, limit)) return text;
  let end = 0;
  for (let taken = 0; taken < limit && end < text.length; taken += 1) {
    const code = text.charCodeAt(end);
    end += code >= 0xd800 && code <= 0xdbff && end + 1 < text.length ? 2 : 1;
  }
  return text.slice(0, end);
}

export function isBlank(text: unknown): boolean {
  return typeof text !== 'string' || text.trim() === '';
}

/** The first characters of a text, never cutting a character in half. */
export function leadingCharacters(text: string, limit: number): string {
  if (text.length <= limit) return text;
  return [...text].slice(0, limit).join('');
}
