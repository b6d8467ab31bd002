// The organization tools behind the supervisor tool executor, on the real
// local workspace: the owner's request to the appointed chief reads and
// changes the chart; anybody else's changes nothing.
import { beforeEach, describe, expect, it } from 'vitest';
import { previewWorkspace } from '../../data/workspace/testing/pages';
import { conversationContext } from '../../data/conversations/conversationContext';

beforeEach(() => localStorage.clear());

const OWNER = 'human-avery';

async function loaded() {
  const workspace = await previewWorkspace();
  const state = workspace.loadWorkspace();
  return { workspace, scope: workspace.chatScope(state) };
}

describe('the chief’s tool call', () => {
  async function chiefCall() {
    const { workspace, scope } = await loaded();
    const { chiefTool } = await import('./nativeChiefTool');
    const { createConversationEvent } = await import('../../data/conversations/events');
    const state = workspace.loadWorkspace();
    state.workspace.chiefOfStaffId = 'brivet-persephone';
    // Jordan joins #general, so a message of his can reach the chief there.
    const generalRecord = state.conversations.find((conversation) => conversation.id === 'channel-general')!;
    if (!generalRecord.participantIds.includes('human-jordan')) generalRecord.participantIds.push('human-jordan');
    workspace.saveWorkspace(state);
    const snapshot = workspace.getLocalWorkspaceSnapshot();
    const general = snapshot.conversations.find((conversation) => conversation.id === 'channel-general')!;
    const context = conversationContext(snapshot, general);
    const call = (request: unknown, options: { body?: string; from?: string; as?: string } = {}) => {
      const message = {
        id: 'msg-ask',
        conversationId: general.id,
        senderId: options.from ?? OWNER,
        body: options.body ?? '@persephone what does the chart look like?',
        createdAt: new Date().toISOString(),
        status: 'sent' as const,
        role: 'user' as const,
      };
      const brivet = snapshot.brivets.find((candidate) => candidate.id === (options.as ?? 'brivet-persephone'))!;
      const event = createConversationEvent(scope, general, message);
      return chiefTool(context, brivet, event, [message], request, new AbortController().signal);
    };
    return { workspace, call };
  }

  it('answers the owner’s request to the appointed chief, checking the request', async () => {
    const { call } = await chiefCall();
    await expect(call({ tool: 'organization_chart', offset: 'x' })).rejects.toThrow('Use a nonnegative chart offset.');
    const page = (await call({ tool: 'organization_chart' })) as {
      data: { chart: { chiefId: string; members: { id: string }[] } };
    };
    expect(page.data.chart.chiefId).toBe('brivet-persephone');
    expect(page.data.chart.members.map((member) => member.id)).toEqual([OWNER, 'human-jordan', 'brivet-persephone']);
  });

  it.each([
    ['a Brivet that is not the chief', { as: 'brivet-hermes' }],
    ['a message of another person', { from: 'human-jordan' }],
    ['an owner’s message to somebody else', { body: '@jordan could you move under Persephone?' }],
  ])('refuses %s and changes nothing', async (_case, options) => {
    const { call } = await chiefCall();
    const before = localStorage.getItem('brivet.workspace.local.v1');
    await expect(
      call({ tool: 'move_org_card', id: 'human-jordan', targetId: 'brivet-persephone' }, options),
    ).rejects.toThrow('Supervisor tools require an owner request to the current Chief of Staff.');
    expect(localStorage.getItem('brivet.workspace.local.v1')).toBe(before);
  });

  it('stops when the appointment changed after the turn began', async () => {
    const { workspace, call } = await chiefCall();
    const state = workspace.loadWorkspace();
    state.workspace.chiefOfStaffId = 'brivet-hermes';
    workspace.saveWorkspace(state);
    const before = localStorage.getItem('brivet.workspace.local.v1');
    await expect(call({ tool: 'move_org_card', id: 'human-jordan', targetId: 'brivet-persephone' })).rejects.toThrow(
      'The Chief of Staff appointment, membership or workspace changed.',
    );
    expect(localStorage.getItem('brivet.workspace.local.v1')).toBe(before);
  });
});
