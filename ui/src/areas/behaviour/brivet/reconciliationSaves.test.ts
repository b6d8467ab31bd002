// The settings saves with this build's services: which saves ask the soul to
// reconcile the behavior tree, what the request carries, and what is
// committed when it succeeds or fails. Only the model client is replaced.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DEFAULT_CONFIGURATION_SERVICES } from './configurationServices';
import { savePage, type SavePage } from './testing/savePages';
import type { StreamReplyRequest } from '../models/nativeChat';
import { errorMessage } from '../../../kit/errorMessage';
import { storedRecord } from '../../data/workspace/testing/pages';

const models = vi.hoisted(() => ({
  resolveChatRoute: vi.fn<(model: string) => Promise<string>>(),
  streamOpenRouterReply: vi.fn<(request: StreamReplyRequest) => Promise<void>>(),
}));
vi.mock('../models/nativeChat', () => models);

const BRIVET = 'brivet-hermes';
const TREE = {
  version: 1,
  nodes: [
    { id: 'mention', kind: 'scenario', text: 'Only reply when @mentioned', position: { x: 0, y: 0 } },
    { id: 'reply', kind: 'response', text: 'Reply briefly', position: { x: 240, y: 0 } },
  ],
  edges: [{ id: 'e1', source: 'mention', target: 'reply' }],
};
const PATCH = JSON.stringify({
  operations: [
    { op: 'update_node', id: 'mention', changes: { text: 'Any message in my channels' }, reason: 'Now proactive.' },
  ],
});
const TRACE = {
  conversationId: 'c1',
  sourceMessageId: 'm1',
  responseMessageId: 'm2',
  brivetId: BRIVET,
  stage: 'reply',
};

const stored = () => storedRecord().state.brivets.find((brivet) => brivet.id === BRIVET)!;

let page: SavePage;
beforeEach(async () => {
  localStorage.clear();
  models.resolveChatRoute.mockImplementation(async (model) => `route:${model}`);
  models.streamOpenRouterReply.mockImplementation(async (request) => request.onText(PATCH));
  page = await savePage(DEFAULT_CONFIGURATION_SERVICES);
  await page.saves.setBrivetWorkflow(BRIVET, TREE, undefined);
});
afterEach(() => {
  vi.resetAllMocks();
  delete window.__brivetHost;
});

describe('settings saves with a behavior tree', () => {
  it('make no model request when only the tree or only usage changes', async () => {
    const edited = { ...TREE, nodes: [TREE.nodes[0], { ...TREE.nodes[1], text: 'Reply in one line' }] };
    await page.saves.setBrivetWorkflow(BRIVET, edited, TREE);
    await page.saves.setBrivetSettings(BRIVET, { usagePolicy: { maxTokens: 9_000 } }, stored());
    await page.saves.setBrivetSettings(BRIVET, { extroversion: 70 }, stored());
    expect(models.streamOpenRouterReply).not.toHaveBeenCalled();
    expect(page.messages(BRIVET).slice(1)).toEqual([
      'Update scenario workflow',
      'Update scenario workflow',
      'Update Brivet settings (human-avery)',
      'Update Brivet settings (human-avery)',
    ]);
  });

  it('ask the previous soul once, traced beside the change, and commit the patched tree', async () => {
    const before = stored();
    const saved = await page.saves.setBrivetSettings(
      BRIVET,
      { autonomy: 'act', soul: 'openai/gpt-5' },
      before,
      undefined,
      undefined,
      TRACE,
    );
    expect(models.streamOpenRouterReply).toHaveBeenCalledTimes(1);
    const request = models.streamOpenRouterReply.mock.calls[0]![0];
    expect(request).toMatchObject({ model: before.soul, route: `route:${before.soul}` });
    expect(request.usage).toEqual({
      scope: page.workspace.chatScope(page.workspace.loadWorkspace()),
      brivet: before,
      trace: { ...TRACE, stage: 'settings-reconciliation' },
    });
    expect(request.messages[1]!.content).toContain('Changed settings (data): ["soul","autonomy"]');
    expect(saved).toMatchObject({ autonomy: 'act', soul: 'openai/gpt-5' });
    expect(saved.workflow).toEqual({
      ...TREE,
      nodes: [{ ...TREE.nodes[0], text: 'Any message in my channels' }, TREE.nodes[1]],
    });
    expect(stored()).toEqual(saved);
  });

  it('commit nothing when the soul fails, and say which soul failed and why', async () => {
    const before = stored();
    const versions = page.messages(BRIVET).length;
    models.streamOpenRouterReply.mockRejectedValue('OpenRouter rejected the key.');
    const save = page.saves.setBrivetSettings(BRIVET, { contextMessages: 10 }, before);
    await expect(save.catch(errorMessage)).resolves.toBe(
      `Could not reconcile the behavior tree. Settings were not saved. The soul model ${before.soul} failed: OpenRouter rejected the key.`,
    );
    expect(page.messages(BRIVET)).toHaveLength(versions);
    expect(stored()).toEqual(before);
  });
});
