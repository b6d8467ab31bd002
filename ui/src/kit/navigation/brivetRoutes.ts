// The hash routes of the Brivets view: "#/brivets" is the directory, and
// "#/brivets/<id>" and "#/brivets/<id>/workflow" are a Brivet's two pages.

export type BrivetPage = 'profile' | 'workflow';

export interface BrivetRoute {
  id: string;
  page: BrivetPage;
}

export const BRIVETS_DIRECTORY_HASH = '#/brivets';

const PAGE_ROUTE = /^#\/brivets\/([^/]+)(\/workflow)?\/?$/;

/** The Brivet page a hash names, or nothing ("#/brivets" itself is not a page). */
export function parseBrivetPageHash(hash: string): BrivetRoute | undefined {
  const match = PAGE_ROUTE.exec(hash);
  if (!match) return undefined;
  try {
    return { id: decodeURIComponent(match[1] as string), page: match[2] ? 'workflow' : 'profile' };
  } catch {
    // A malformed escape names no Brivet.
    return undefined;
  }
}

export function brivetPageHash(route: BrivetRoute): string {
  return `#/brivets/${encodeURIComponent(route.id)}${route.page === 'workflow' ? '/workflow' : ''}`;
}

/** The hash belongs to the Brivets view: its directory or one of its pages. */
export function isBrivetsHash(hash: string): boolean {
  return hash === BRIVETS_DIRECTORY_HASH || parseBrivetPageHash(hash) !== undefined;
}
