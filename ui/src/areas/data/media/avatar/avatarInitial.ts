/** What an avatar without a picture shows: the name's first character in upper case, or "?". */
export function avatarInitial(displayName: string): string {
  const first = [...displayName.trim()][0];
  return first ? first.toUpperCase() : '?';
}
