import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createConversationEvent } from '../../data/conversations/events';
import {
  ana,
  avery,
  brivets,
  chief,
  conversation,
  context,
  general,
  jordan,
  message,
  mo,
  orgChart,
  workspace,
} from '../../data/conversations/testing/fixtures';
import type { LocalChatMessage } from '../../data/journal/records';
import { installFakeHost, type FakeHost } from '../../../native/testing/fakeHost';
import { chatScope } from '../../data/workspace/scope';
import type { DerivedWorkspaceSnapshot } from '../../data/workspace/types';
import { projectTool } from './projectTool';

const snapshot = vi.hoisted(() => ({ current: undefined as DerivedWorkspaceSnapshot | undefined }));
vi.mock('../../data/workspace/sync', () => ({ getWorkspaceSnapshot: async () => snapshot.current }));

const chat = '019b0e5c-52a1-7f3e-8a4b-1c2d3e4f5a6b';
const citation = { linkId: 'l1', offset: 0, endOffset: 10, sha256: 'a'.repeat(64) };
const outsider = { ...ana, id: 'brivet-outsider', handle: 'outsider', displayName: 'Outsider' };

function freshSnapshot(change: Partial<DerivedWorkspaceSnapshot> = {}): DerivedWorkspaceSnapshot {
  return {
    workspace,
    me: avery,
    conversations: [general],
    participants: [avery, jordan],
    brivets: [...brivets, outsider],
    orgChart: [...orgChart, { ...outsider, managerId: avery.id }],
    organizationGroups: [],
    brivetChannels: {},
    ...change,
  };
}

// The scope the snapshot reads as, so only a changed workspace differs.
const scope = chatScope({ workspace, me: avery });

function call(
  body: string,
  request: Record<string, unknown>,
  options: { actor?: typeof ana; history?: LocalChatMessage[]; signal?: AbortSignal } = {},
) {
  const sent = message({ body });
  const event = createConversationEvent(scope, general, sent);
  return projectTool(
    context(general, { scope }),
    options.actor ?? ana,
    event,
    [...(options.history ?? []), sent],
    request,
    options.signal ?? new AbortController().signal,
  );
}

describe('the project tool', () => {
  let host: FakeHost;
  let changes = 0;
  const countChange = () => (changes += 1);
  beforeEach(() => {
    snapshot.current = freshSnapshot();
    changes = 0;
    window.addEventListener('brivet-projects-changed', countChange);
    host = installFakeHost({
      list_project_sources: () => ({ sources: [] }),
      link_project_source: () => ({ linkId: 'l9', read: false }),
      save_project_brief: () => ({ saved: true }),
      read_project_source: () => ({ excerpts: [] }),
    });
  });
  afterEach(() => {
    host.remove();
    window.removeEventListener('brivet-projects-changed', countChange);
  });

  it('runs one native command with the base record and announces store changes', async () => {
    await expect(call('@ana list Apollo', { tool: 'sources', projectId: 'p1' })).resolves.toEqual({
      data: { sources: [] },
    });
    const base = { scope, actorBrivetId: ana.id, brivetId: ana.id, conversationId: general.id, projectId: 'p1' };
    expect(host.callsOf('list_project_sources')).toEqual([{ ...base, sourceId: expect.any(String) }]);

    await call('@ana search it', { tool: 'search_source', projectId: 'p1', linkId: 'l1', query: 'deploy' });
    expect(host.callsOf('read_project_source')[0]).toEqual({
      ...base,
      sourceId: expect.any(String),
      linkId: 'l1',
      query: 'deploy',
    });
    expect(changes).toBe(0);

    await call(`@ana link thread://${chat}.`, {
      tool: 'link_source',
      projectId: 'p1',
      title: 'Deploy chat',
      url: `thread://${chat}`,
    });
    await call('@ana save the brief', { tool: 'save_brief', projectId: 'p1', brief: 'b', citations: [citation] });
    expect(host.callsOf('link_project_source')[0]).toMatchObject({ url: `thread://${chat}`, title: 'Deploy chat' });
    expect(changes).toBe(2);
  });

  it('lets the appointed Chief of Staff work through a managed report’s assignment', async () => {
    await call('CoS, list Apollo for Ana', { tool: 'sources', projectId: 'p1', brivetId: ana.id }, { actor: chief });
    expect(host.callsOf('list_project_sources')[0]).toMatchObject({ actorBrivetId: chief.id, brivetId: ana.id });
  });

  it.each([
    [
      'a message not meant for the Brivet',
      'list Apollo',
      { tool: 'sources', projectId: 'p1' },
      {},
      'Project tools require a current owner request to this Brivet.',
    ],
    ['a malformed request', '@ana go', { tool: 'sources' }, {}, 'Missing or oversized project tool argument.'],
    [
      'the Brivet removed from the conversation meanwhile',
      '@ana list',
      { tool: 'sources', projectId: 'p1' },
      { conversations: [conversation(general.id, 'channel', [avery.id], { name: 'general' })] },
      'The project request membership or workspace changed.',
    ],
    [
      'another workspace loaded meanwhile',
      '@ana list',
      { tool: 'sources', projectId: 'p1' },
      { workspace: { ...workspace, id: 'other' } },
      'The project request membership or workspace changed.',
    ],
    [
      'another Brivet’s assignment used by a non-chief',
      '@ana list',
      { tool: 'sources', projectId: 'p1', brivetId: mo.id },
      {},
      'Only the appointed Chief of Staff can use a managed report’s project assignment.',
    ],
    [
      'a link the owner never wrote',
      '@ana link the deploy chat',
      { tool: 'link_source', projectId: 'p1', title: 't', url: `thread://${chat}` },
      {},
      'Connect only a Codex chat URL supplied by the owner in this conversation before this request.',
    ],
    [
      'a brief saved when the owner does not manage the Brivet',
      '@ana save it',
      { tool: 'save_brief', projectId: 'p1', brief: 'b', citations: [citation] },
      { orgChart: orgChart.map((entry) => (entry.id === ana.id ? { ...entry, managerId: undefined } : entry)) },
      'Saving a project brief requires a request from this Brivet’s owner and manager.',
    ],
  ] as const)('refuses %s', async (_case, body, request, change, sentence) => {
    snapshot.current = freshSnapshot(change as Partial<DerivedWorkspaceSnapshot>);
    await expect(call(body, request)).rejects.toThrow(sentence);
    expect(host.calls).toEqual([]);
  });

  it('refuses the chief a Brivet that does not report to it', async () => {
    await expect(
      call('CoS, list it', { tool: 'sources', projectId: 'p1', brivetId: outsider.id }, { actor: chief }),
    ).rejects.toThrow('Only the appointed Chief of Staff can use a managed report’s project assignment.');
  });

  it('stops before the native call when the reply was stopped', async () => {
    const stop = new AbortController();
    stop.abort(new Error('Reply stopped.'));
    await expect(call('@ana list', { tool: 'sources', projectId: 'p1' }, { signal: stop.signal })).rejects.toThrow(
      'Reply stopped.',
    );
    expect(host.calls).toEqual([]);
  });
});
