// Where a local soul's server may be: an address on this machine only.
import { hasControlCharacter } from '../journal/records';

export const LOCAL_URL_CONTROLS = 'Use a local server URL without control characters.';
export const LOCAL_URL_REQUIRED = 'Use a local server URL, such as http://localhost:11434/v1.';

// Only servers on this machine qualify: a Brivet's conversation must not
// leave it through a "local" soul.
const LOOPBACK_HOSTS = new Set(['localhost', '127.0.0.1', '[::1]']);

/** The server address as it is saved: a loopback http(s) URL with one trailing "/" removed; raises for anything else. */
export function localEndpoint(text: string): string {
  if (hasControlCharacter(text)) throw new Error(LOCAL_URL_CONTROLS);
  const url = new URL(text);
  if (
    (url.protocol !== 'http:' && url.protocol !== 'https:') ||
    !LOOPBACK_HOSTS.has(url.hostname) ||
    url.username !== '' ||
    url.password !== '' ||
    url.search !== '' ||
    url.hash !== '' ||
    text.includes('?') ||
    text.includes('#')
  ) {
    throw new Error(LOCAL_URL_REQUIRED);
  }
  return url.href.endsWith('/') ? url.href.slice(0, -1) : url.href;
}
