import { afterEach, describe, expect, it } from 'vitest';
import { createConversationEvent } from '../../data/conversations/events';
import { ana, anaDm, context, conversation, general, message, scope } from '../../data/conversations/testing/fixtures';
import type { ProjectContext } from '../../../native/projectRecords';
import { installFakeHost, type FakeHost } from '../../../native/testing/fakeHost';
import { mentionedProjects, projectPrompt } from './projectPrompt';

const store = [
  { id: 'p-apollo', name: 'Apollo', brivetIds: [] as string[] },
  { id: 'p-hermes', name: 'Hermes', brivetIds: [] as string[] },
  { id: 'p-hermes-2', name: 'hermes', brivetIds: [] as string[] },
  { id: 'p-zeus', name: 'Zeus', brivetIds: [] as string[] },
];

describe('the projects a message is about', () => {
  it.each([
    ['a slash mention wins over the channel name', 'apollo', 'see /Zeus today', ['p-zeus']],
    ['a project: mention', 'general', 'project:apollo and @project:zeus', ['p-apollo', 'p-zeus']],
    ['the channel named like one project, in any case', '#APOLLO', 'what changed?', ['p-apollo']],
    ['a channel named like two projects', 'hermes', 'what changed?', []],
  ])('%s', (_case, channelName, text, expected) => {
    expect(mentionedProjects(store, conversation('c', 'channel', [], { name: channelName }), text)).toEqual(expected);
  });

  it('selects nothing from a direct message without mentions', () => {
    expect(mentionedProjects(store, { kind: 'dm', name: 'Apollo' }, 'what changed?')).toEqual([]);
  });
});

function contextRow(id: string, fields: Partial<ProjectContext> = {}): ProjectContext {
  return {
    id,
    name: id,
    assigned: true,
    briefSaved: false,
    briefVisible: false,
    directoryConfigured: false,
    directoryGrantCount: 0,
    projectDirectoryGrantCount: 0,
    workingDirectoryStatus: 'not_selected',
    workingDirectoryError: null,
    workingTarget: null,
    brief: null,
    briefCitations: [],
    linkCount: 0,
    links: [],
    ...fields,
  };
}

function storeProject(id: string, brivetIds: string[]) {
  return { id, name: id, description: '', directories: [], brivetIds, links: [], briefCitations: [] };
}

function links(count: number) {
  return Array.from({ length: count }, (_, index) => ({
    id: `l${index}`,
    provider: 'codex' as const,
    title: 'T'.repeat(200),
    kind: 'session' as const,
    state: 'ready' as const,
    reason: 'R'.repeat(200),
    reference: null,
  }));
}

function rowsOf(prompt: string): Record<string, unknown>[] {
  const json = /: (\[.*\])\. IDs identify/su.exec(prompt)?.[1];
  return JSON.parse(json ?? 'null') as Record<string, unknown>[];
}

describe('the project prompt', () => {
  let host: FakeHost | undefined;
  afterEach(() => host?.remove());

  it('is empty in the browser preview', async () => {
    const event = createConversationEvent(scope, anaDm, message({ body: 'hi', conversationId: anaDm.id }));
    await expect(projectPrompt(context(anaDm), ana, event)).resolves.toBe('');
  });

  it('asks for at most eight projects, mentioned first, and sends no context call without any', async () => {
    const ids = Array.from({ length: 10 }, (_, index) => `p${index}`);
    host = installFakeHost({
      load_projects: () => ({ projects: ids.map((id) => storeProject(id, [ana.id])), brivets: {} }),
      brivet_project_context: () => [],
    });
    const event = createConversationEvent(scope, general, message({ body: '@ana look at /p9' }));
    const prompt = await projectPrompt(context(general), ana, event);
    expect(host.callsOf('brivet_project_context')).toEqual([
      { scope, brivetId: ana.id, projectIds: ['p9', 'p0', 'p1', 'p2', 'p3', 'p4', 'p5', 'p6'], includeBrief: true },
    ]);
    expect(prompt.startsWith('\nSaved project context for your current assignments')).toBe(true);

    host.handlers.load_projects = () => ({ projects: [], brivets: {} });
    expect(rowsOf(await projectPrompt(context(general), ana, event))).toEqual([]);
    expect(host.callsOf('brivet_project_context')).toHaveLength(1);
  });

  it('previews only mentioned briefs and bounds every text', async () => {
    host = installFakeHost({
      load_projects: () => ({ projects: ['apollo', 'zeus'].map((id) => storeProject(id, [ana.id])), brivets: {} }),
      brivet_project_context: () => [
        contextRow('apollo', { brief: 'B'.repeat(2_000), briefSaved: true, links: links(5), linkCount: 5 }),
        contextRow('zeus', { brief: 'saved', briefSaved: true }),
      ],
    });
    const event = createConversationEvent(scope, general, message({ body: '@ana what about /apollo?' }));
    const [apollo, zeus] = rowsOf(await projectPrompt(context(general), ana, event));
    expect(apollo).toMatchObject({ brief: 'B'.repeat(1_800), briefTruncated: true, linkCount: 5, moreSources: true });
    expect(apollo!.sources).toHaveLength(4);
    expect((apollo!.sources as { title: string; reason?: string }[])[0]).toEqual({
      id: 'l0',
      title: 'T'.repeat(160),
      provider: 'codex',
      state: 'ready',
      reason: 'R'.repeat(160),
    });
    expect(Object.keys(apollo!)).toEqual([
      'id',
      'name',
      'assigned',
      'briefSaved',
      'brief',
      'briefTruncated',
      'linkCount',
      'directoryGrantCount',
      'projectDirectoryGrantCount',
      'workingDirectoryStatus',
      'sources',
      'moreSources',
    ]);
    expect(zeus).toMatchObject({ brief: null, briefSaved: true, briefTruncated: false });
  });

  it('skips a row longer than what is left of the budget and keeps a later, shorter one', async () => {
    const ids = Array.from({ length: 8 }, (_, index) => `p${index}`);
    host = installFakeHost({
      load_projects: () => ({ projects: ids.map((id) => storeProject(id, [ana.id])), brivets: {} }),
      brivet_project_context: () =>
        ids.map((id, index) =>
          index === 7
            ? contextRow(id)
            : contextRow(id, { brief: 'B'.repeat(2_000), briefSaved: true, links: links(4), linkCount: 4 }),
        ),
    });
    const body = `@ana compare ${ids.map((id) => `/${id}`).join(' ')}`;
    const event = createConversationEvent(scope, general, message({ body }));
    const rows = rowsOf(await projectPrompt(context(general), ana, event));
    expect(rows.map((row) => row.id)).toEqual(['p0', 'p1', 'p2', 'p3', 'p4', 'p5', 'p7']);
    expect(JSON.stringify(rows.slice(0, 6)).length).toBeLessThanOrEqual(24_000);
  });
});
