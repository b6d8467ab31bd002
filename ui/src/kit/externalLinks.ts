// Opening links outside the application. Only plain web addresses leave the
// window; the window host hands them to the default browser.

const MAX_URL_LENGTH = 8_192;

/** The normalised form of a safe http(s) address, or undefined. */
export function safeHttpUrl(value: unknown): string | undefined {
  if (typeof value !== 'string' || value === '' || value.length > MAX_URL_LENGTH) return undefined;
  if (/[\u0000-\u001f\u007f]/.test(value)) return undefined;
  let url: URL;
  try {
    url = new URL(value);
  } catch {
    return undefined;
  }
  if ((url.protocol !== 'http:' && url.protocol !== 'https:') || url.hostname === '') return undefined;
  if (url.username !== '' || url.password !== '') return undefined;
  return url.href.length <= MAX_URL_LENGTH ? url.href : undefined;
}

/** Opens a safe web address in the browser, without opener or referrer. */
export async function openExternalLink(url: string): Promise<void> {
  const safe = safeHttpUrl(url);
  if (!safe) throw new Error('Only HTTP and HTTPS links can be opened.');
  window.open(safe, '_blank', 'noopener,noreferrer');
}
