/**
 * The short age of a moment, as the sidebar shows it: minutes below an hour,
 * hours below a day, then days. A moment in the future counts as a minute.
 */
export function formatRelativeAge(time: string | number | Date, now: number = Date.now()): string {
  const then = new Date(time).getTime();
  if (Number.isNaN(then)) return 'Unknown';
  const minutes = Math.max(1, Math.round((now - then) / 60_000));
  if (minutes < 60) return `${minutes}m`;
  const hours = Math.round(minutes / 60);
  if (hours < 24) return `${hours}h`;
  return `${Math.round(hours / 24)}d`;
}
