// Text measures for limits written in characters. A person counts an emoji
// as one character, so limits count code points, not UTF-16 code units.

export function characterCount(text: string): number {
  let count = 0;
  for (const _ of text) count += 1;
  return count;
}

export function exceedsCharacters(text: string, limit: number): boolean {
  // A string never has more code points than code units: skip the walk when it cannot matter.
  return text.length > limit && characterCount(text) > limit;
}

export function isBlank(text: string): boolean {
  return text.trim() === '';
}
