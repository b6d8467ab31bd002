import { describe, expect, it } from 'vitest';
import { isStale, parseDraft, rootDraftKey, saveStatus, versionLabel } from './workflowDrafts';

const tree = { version: 1, nodes: [], edges: [] };

describe('drafts and their words', () => {
  it('keys a draft by the scope and the Brivet, and reads back only a draft of the right shape', () => {
    expect(rootDraftKey({ apiOrigin: 'local', workspaceId: 'w', userId: 'u' }, 'b')).toBe(
      'brivet.workflow-draft.v1:["local","w","u","b"]',
    );
    expect(parseDraft({ workflow: tree, base: tree })).toEqual({ workflow: tree, base: tree });
    expect(parseDraft({ workflow: tree, base: 'old' })).toEqual({ workflow: tree });
    for (const bad of [null, 'x', { workflow: { version: 2, nodes: [], edges: [] } }, { workflow: { version: 1 } }]) {
      expect(parseDraft(bad)).toBeUndefined();
    }
  });

  it.each([
    [{ saving: true, stale: true, autosave: true, dirty: true, problems: 0 }, 'Saving…'],
    [{ saving: false, stale: true, autosave: true, dirty: true, problems: 0 }, 'Draft from an earlier version'],
    [{ saving: false, stale: false, autosave: true, dirty: true, problems: 0 }, 'Changes will save automatically…'],
    [{ saving: false, stale: false, autosave: true, dirty: true, problems: 1 }, 'Draft · not applied yet'],
    [{ saving: false, stale: false, autosave: false, dirty: false, problems: 0 }, 'Up to date'],
  ])('says %o as “%s”', (facts, status) => {
    expect(saveStatus(facts)).toBe(status);
  });

  it('labels the version and tells a stale top-level draft', () => {
    expect(versionLabel('0123456789abcdef')).toBe('Version 0123456');
    expect(versionLabel('preview-abcdef0123456')).toBe('Preview 0123456');
    expect(versionLabel(undefined)).toBe('Not yet versioned');
    expect(isStale(undefined, undefined, true)).toBe(false);
    expect(isStale(tree as never, { ...tree, nodes: [{}] }, true)).toBe(true);
    expect(isStale(tree as never, { ...tree, nodes: [{}] }, false)).toBe(false);
  });
});
