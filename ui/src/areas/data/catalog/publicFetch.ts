// Reading a public catalog over the network: no credentials, no redirects
// followed, and a time limit on the whole exchange.

export class PublicFetchFailure extends Error {
  /** The HTTP status when the service answered, else undefined (no answer, time-out, redirect). */
  readonly status: number | undefined;
  constructor(status: number | undefined) {
    super(status === undefined ? 'The request did not complete.' : `The service answered HTTP ${status}.`);
    this.name = 'PublicFetchFailure';
    this.status = status;
  }
}

export interface PublicAnswer {
  body: unknown;
  headers: Headers;
}

/**
 * GETs a public JSON document. Rejects with `PublicFetchFailure` when no
 * successful answer arrives in time, with the caller's abort reason when the
 * caller stops, and with `SyntaxError` when the body is not JSON.
 */
export async function fetchPublicJson(url: string, timeoutMs: number, signal?: AbortSignal): Promise<PublicAnswer> {
  signal?.throwIfAborted();
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), timeoutMs);
  const stop = () => controller.abort();
  signal?.addEventListener('abort', stop, { once: true });
  try {
    let response: Response;
    try {
      response = await fetch(url, {
        method: 'GET',
        credentials: 'omit',
        redirect: 'manual',
        referrerPolicy: 'no-referrer',
        headers: { Accept: 'application/json' },
        signal: controller.signal,
      });
    } catch {
      signal?.throwIfAborted();
      throw new PublicFetchFailure(undefined);
    }
    // A redirect answers as an opaque response with status 0: not followed, and a failure.
    if (response.status < 200 || response.status > 299) {
      throw new PublicFetchFailure(response.status === 0 ? undefined : response.status);
    }
    let text: string;
    try {
      text = await response.text();
    } catch {
      signal?.throwIfAborted();
      throw new PublicFetchFailure(undefined);
    }
    return { body: JSON.parse(text) as unknown, headers: response.headers };
  } finally {
    clearTimeout(timer);
    signal?.removeEventListener('abort', stop);
  }
}
