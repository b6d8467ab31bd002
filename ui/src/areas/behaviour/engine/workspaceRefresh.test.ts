import { afterEach, beforeEach, expect, it } from 'vitest';
import { desktopWorkspace } from '../../data/workspace/testing/pages';

beforeEach(() => localStorage.clear());
afterEach(() => delete window.__brivetHost);

it('reads the conversation afresh for a deletion, and refuses when the workspace or the conversation is gone', async () => {
  const { workspace } = await desktopWorkspace();
  const { refreshModeration } = await import('./workspaceRefresh');
  const scope = workspace.chatScope(await workspace.getWorkspaceSnapshot());
  await expect(refreshModeration(scope, 'channel-general')).resolves.toMatchObject({
    conversation: { id: 'channel-general' },
  });
  const cases: [string, typeof scope, string][] = [
    ['another workspace', { ...scope, workspaceId: 'workspace-elsewhere' }, 'channel-general'],
    ['a deleted channel', scope, 'channel-deleted'],
  ];
  for (const [what, asked, conversationId] of cases) {
    await expect(refreshModeration(asked, conversationId), what).rejects.toThrow(
      'The workspace or conversation changed.',
    );
  }
});
