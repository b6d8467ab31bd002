export interface WorkspaceSearchResult {
  id: string;
  label: string;
  hint: string;
  kind: 'project' | 'conversation' | 'person';
}

const MAX_RESULTS = 30;

/**
 * Keeps the results holding every word of the query ("/" restricts to
 * projects), exact label matches first, then label prefixes, then the rest.
 */
export function rankWorkspaceSearch<T extends Pick<WorkspaceSearchResult, 'label' | 'hint' | 'kind'>>(
  results: readonly T[],
  query: string,
): T[] {
  const wanted = query.trim().toLowerCase();
  const projectsOnly = wanted.startsWith('/');
  const words = (projectsOnly ? wanted.slice(1) : wanted).split(/\s+/).filter((word) => word !== '');
  const score = (label: string) => (label === wanted ? 0 : label.startsWith(wanted) ? 1 : 2);
  return results
    .filter((result) => {
      const text = `${result.label.toLowerCase()} ${result.hint.toLowerCase()}`;
      return words.every((word) => text.includes(word)) && (!projectsOnly || result.kind === 'project');
    })
    .map((result) => ({ result, score: score(result.label.toLowerCase()) }))
    .sort((a, b) => a.score - b.score || a.result.label.localeCompare(b.result.label))
    .slice(0, MAX_RESULTS)
    .map(({ result }) => result);
}
