import { describe, expect, it, vi } from 'vitest';
import { brivetFixture } from '../../data/workspace/testing/brivetFixture';
import type { BrivetConfiguration } from '../../data/workspace/types';
import {
  changedBehaviorSettings,
  reconcileBehaviorTree,
  reconciliationPrompt,
  type ReconciliationRequest,
} from './reconciliation';

const TREE = {
  version: 1,
  nodes: [
    { id: 'mention', kind: 'scenario', text: 'Only reply when @mentioned', position: { x: 0, y: 0 } },
    { id: 'reply', kind: 'response', text: 'Reply briefly', position: { x: 240, y: 0 } },
  ],
  edges: [{ id: 'e1', source: 'mention', target: 'reply' }],
};
const PREFIX = 'Could not reconcile the behavior tree. Settings were not saved. ';

const previous = brivetFixture({ soul: 'openai/gpt-5', autonomy: 'suggest', workflow: TREE });
const withChange = (change: Record<string, unknown>): BrivetConfiguration => ({ ...previous, ...change });
const proactive = withChange({ autonomy: 'act' });

const UPDATE_RULE = JSON.stringify({
  operations: [
    {
      op: 'update_node',
      id: 'mention',
      changes: { text: 'A relevant channel message' },
      reason: 'Autonomy now allows acting without a mention.',
    },
  ],
});

function answering(reply: string | Error) {
  return vi.fn<ReconciliationRequest>(async () => {
    if (reply instanceof Error) throw reply;
    return reply;
  });
}

describe('changedBehaviorSettings', () => {
  it('lists the reconciled settings whose JSON differs, in their fixed order', () => {
    const next = withChange({
      usagePolicy: { maxTokens: 10 },
      tools: [{ tool: 'codex' }],
      systemPrompt: 'New',
      statusText: 'Busy',
      workflow: { ...TREE, nodes: [] },
    });
    expect(changedBehaviorSettings(previous, next)).toEqual(['systemPrompt', 'tools', 'usagePolicy']);
    // The same values in new objects are no change.
    const copied = withChange({ tools: [{ tool: 'codex' }] });
    expect(changedBehaviorSettings(copied, { ...copied, tools: [{ tool: 'codex' }] })).toEqual([]);
  });
});

describe('reconciliationPrompt', () => {
  it('ends with the changed settings and both records as data', () => {
    const lines = reconciliationPrompt(previous, proactive).split('\n');
    expect(lines).toHaveLength(13);
    expect(lines[0]).toMatch(/^You maintain a Brivet's behavior tree when its manager edits its configuration\./);
    expect(lines[3]).toBe('Allowed operations:');
    expect(lines.slice(10)).toEqual([
      'Changed settings (data): ["autonomy"]',
      `Previous configuration (data): ${JSON.stringify(previous)}`,
      `Proposed configuration (data): ${JSON.stringify(proactive)}`,
    ]);
  });
});

describe('reconcileBehaviorTree', () => {
  it.each([
    ['nothing reconciled changes', withChange({ statusText: 'Away' })],
    ['only the usage policy changes', withChange({ usagePolicy: { maxEvents: 3 } })],
    ['only participation levels change', withChange({ extroversion: 80, contention: 40 })],
    ['only the tree changes', withChange({ workflow: { ...TREE, nodes: TREE.nodes.slice(0, 1), edges: [] } })],
    ['the new record has no tree', withChange({ autonomy: 'act', workflow: undefined })],
    ['the tree has no nodes', withChange({ autonomy: 'act', workflow: { version: 1, nodes: [], edges: [] } })],
  ])('saves the record as it is, with no model request, when %s', async (_, next) => {
    const request = answering(new Error('no request expected'));
    await expect(reconcileBehaviorTree(previous, next, request)).resolves.toBe(next);
    expect(request).not.toHaveBeenCalled();
  });

  it('asks the previous soul and saves the proposed record with the patched tree', async () => {
    const request = answering(UPDATE_RULE);
    const next = withChange({ autonomy: 'act', soul: 'anthropic/claude-sonnet-4' });
    const saved = await reconcileBehaviorTree(previous, next, request);
    expect(request).toHaveBeenCalledWith(previous, reconciliationPrompt(previous, next), undefined);
    expect(saved).toEqual({
      ...next,
      workflow: { ...TREE, nodes: [{ ...TREE.nodes[0], text: 'A relevant channel message' }, TREE.nodes[1]] },
    });
  });

  it('keeps a tree the soul leaves alone', async () => {
    await expect(reconcileBehaviorTree(previous, proactive, answering('{"operations":[]}'))).resolves.toEqual(
      proactive,
    );
  });

  it.each([
    ['a refused patch', '{"operations":[{"op":"remove_edge","id":"e1"}]}', 'Each behavior-tree change needs a reason.'],
    [
      'a patch that leaves the tree invalid',
      '{"operations":[{"op":"remove_edge","id":"e1","reason":"Drop it."}]}',
      'Behavior-tree changes are invalid: Connect each scenario to an action, decision, or more specific scenario. Connect each action to a scenario or decision.',
    ],
    ['an empty reply', '', 'Invalid behavior-tree reconciliation response.'],
    [
      'a model failure',
      new Error('The soul model openai/gpt-5 failed: OpenRouter rejected the key.'),
      'The soul model openai/gpt-5 failed: OpenRouter rejected the key.',
    ],
  ])('stops the save on %s, naming the cause', async (_, reply, cause) => {
    await expect(reconcileBehaviorTree(previous, proactive, answering(reply))).rejects.toThrow(
      new Error(PREFIX + cause),
    );
  });

  it('fails with the stop itself when stopped before asking, and as a stopped reconciliation while asking', async () => {
    const stopped = new AbortController();
    stopped.abort();
    const request = answering(UPDATE_RULE);
    await expect(reconcileBehaviorTree(previous, proactive, request, stopped.signal)).rejects.toMatchObject({
      name: 'AbortError',
      message: 'Reply stopped.',
    });
    expect(request).not.toHaveBeenCalled();

    const during = new AbortController();
    const stopping = vi.fn<ReconciliationRequest>(async () => {
      during.abort();
      return UPDATE_RULE;
    });
    await expect(reconcileBehaviorTree(previous, proactive, stopping, during.signal)).rejects.toMatchObject({
      name: 'AbortError',
      message: `${PREFIX}Reply stopped.`,
    });
  });
});
