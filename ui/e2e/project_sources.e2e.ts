// A coding session linked to a project is read page by page and searched from
// the page, and a brief whose citations the native side verifies is saved.
import { createHash, randomUUID } from 'node:crypto';
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { invokeInPage, makeHome, putFirstOnPath, startApp, type App, type Home } from './harness';
import { waitForWorkspaceScope, type WorkspaceScope } from './workspaceScope';

const conversationId = 'dm-ada';
const sessionId = '7d3f0c2e-5b7a-4c1e-9f00-1234567890ab';

/** A Codex rollout of 30 messages, one of which mentions the launch window. */
function codexRollout(): string {
  const lines = [{ type: 'session_meta', payload: { id: sessionId, cwd: '/work/apollo' } }];
  for (let i = 0; i < 30; i++) {
    const role = i % 2 === 0 ? 'user' : 'assistant';
    const text = i === 17 ? 'The Launch Window opens on Friday at 09:00.' : `Step ${i}: keep the build green ✓`;
    lines.push({
      type: 'response_item',
      payload: { type: 'message', role, content: [{ type: role === 'user' ? 'input_text' : 'output_text', text }] },
    } as never);
  }
  return lines.map((line) => JSON.stringify(line) + '\n').join('');
}

/** The list's element at `index`, which the test expects to be there. */
function item<T>(list: T[], index: number): T {
  const found = list[index];
  if (found === undefined) throw new Error(`no element ${index} in ${JSON.stringify(list)}`);
  return found;
}

/** The project store file of the scope, as the native side names it. */
function storeFile(home: Home, scope: WorkspaceScope): string {
  const canonical = JSON.stringify({
    workspaceId: scope.workspaceId,
    userId: scope.userId,
    apiOrigin: scope.apiOrigin,
  });
  const name = createHash('sha256').update(canonical).digest('hex');
  return join(home.root, 'data', 'app.brivet.desktop', 'projects', `${name}.json`);
}

/** A command called from the page; a refusal fails the test with its sentence. */
async function callCommand(app: App, name: string, args: Record<string, unknown>) {
  const answer = await invokeInPage(app.driver, name, args);
  if (!answer.ok) throw new Error(`${name}: ${String(answer.error)}`);
  return answer.value as Record<string, unknown>;
}

/** The id of one of the Brivets the window committed for its workspace. */
async function firstCommittedBrivet(app: App, scope: WorkspaceScope): Promise<string> {
  const synced = await callCommand(app, 'brivet_versions_sync', { scope, brivets: [] });
  return item(synced as unknown as { brivet: { id: string } }[], 0).brivet.id;
}

describe('project sources through the bridge', () => {
  let home: Home;
  let app: App | undefined;
  let sessionFile: string;

  beforeAll(async () => {
    home = makeHome();
    const sessions = join(home.root, '.codex', 'sessions', '2026', '12', '14');
    mkdirSync(sessions, { recursive: true });
    sessionFile = join(sessions, `rollout-2026-12-14T10-00-00-${sessionId}.jsonl`);
    writeFileSync(sessionFile, codexRollout());
    app = await startApp(home);
  });

  afterAll(async () => {
    await app?.stop();
    home?.remove();
  });

  it('reads a linked session with paging and a query, then saves a verified brief', async () => {
    const call = (name: string, args: Record<string, unknown>) => callCommand(app!, name, args);

    // The workspace the window made for itself, and one of its committed Brivets.
    const scope = await waitForWorkspaceScope(app!);
    const brivetId = await firstCommittedBrivet(app!, scope);

    const chatLink = `codex://threads/${randomUUID()}`;
    const request = {
      id: 'owner-request-1',
      conversationId,
      senderId: scope.userId,
      body: `Ada, read the launch session and this chat: ${chatLink}.`,
      createdAt: new Date().toISOString(),
      status: 'sent',
      role: 'user',
    };
    await call('chat_history_append', {
      scope,
      event: {
        version: 1,
        eventId: randomUUID(),
        threadId: conversationId,
        occurredAt: request.createdAt,
        kind: 'message.upsert',
        message: request,
      },
    });
    const created = await call('change_projects', { scope, change: { kind: 'create', name: 'Apollo' } });
    const projectId = item(created.projects as { id: string }[], 0).id;
    await call('change_projects', {
      scope,
      change: { kind: 'assignBrivet', projectId, brivetId, assigned: true },
    });

    // The session file as the import dialog would have linked it (a native
    // file chooser cannot be driven from the page).
    const stored = JSON.parse(readFileSync(storeFile(home, scope), 'utf8'));
    const linkId = randomUUID();
    stored.projects[0].links.push({
      id: linkId,
      provider: 'codex',
      title: 'Codex · launch',
      source: { kind: 'session', sessionId, file: sessionFile },
    });
    writeFileSync(storeFile(home, scope), JSON.stringify(stored));

    const identity = {
      scope,
      actorBrivetId: brivetId,
      brivetId,
      conversationId,
      sourceId: request.id,
      projectId,
    };
    const linked = await call('link_project_source', { ...identity, title: 'Launch chat', url: chatLink });
    expect(linked).toMatchObject({ saved: true, alreadyLinked: false, source: { kind: 'url', reference: chatLink } });

    const listed = await call('list_project_sources', identity);
    expect(listed).toMatchObject({ name: 'Apollo', assigned: true, linkCount: 2 });
    expect(item(listed.sources as { id: string; state: string }[], 0)).toMatchObject({
      id: linkId,
      state: 'not_loaded',
    });

    type Excerpt = { text: string; role: string; citation: Record<string, unknown> };
    const first = await call('read_project_source', { ...identity, linkId });
    const firstExcerpts = first.excerpts as Excerpt[];
    expect(firstExcerpts).toHaveLength(24);
    expect(first).toMatchObject({ done: false, historyView: 'original_rollout', source: { state: 'ready' } });
    const second = await call('read_project_source', {
      ...identity,
      linkId,
      cursor: first.nextCursor,
      revision: first.revision,
    });
    expect(second.excerpts as Excerpt[]).toHaveLength(6);
    expect(second).toMatchObject({ done: true, nextCursor: null });
    expect(item(second.excerpts as Excerpt[], 5).text).toBe('Step 29: keep the build green ✓');

    const found = await call('read_project_source', { ...identity, linkId, query: 'launch window' });
    const matches = found.excerpts as Excerpt[];
    expect(matches.map((excerpt) => excerpt.text)).toEqual(['The Launch Window opens on Friday at 09:00.']);

    const brief = await call('save_project_brief', {
      ...identity,
      brief: '  Launch window: Friday 09:00; keep the build green.  ',
      citations: [item(matches, 0).citation, item(firstExcerpts, 0).citation],
    });
    expect(brief).toMatchObject({ saved: true, brief: 'Launch window: Friday 09:00; keep the build green.' });

    const tampered = { ...item(matches, 0).citation, sha256: '0'.repeat(64) };
    expect(
      await invokeInPage(app!.driver, 'save_project_brief', { ...identity, brief: 'Another', citations: [tampered] }),
    ).toEqual({ ok: false, error: 'The cited source changed. Read it again before saving the brief.' });

    const loaded = await call('load_projects', { scope });
    expect(item(loaded.projects as Record<string, unknown>[], 0)).toMatchObject({
      description: 'Launch window: Friday 09:00; keep the build green.',
      briefCitations: [item(matches, 0).citation, item(firstExcerpts, 0).citation],
    });
  });
});

/** The stand-in for Codex's app-server that the native export tests use. */
const fakeCodex = fileURLToPath(new URL('../../tests/project_remote_sources/fakes/codex', import.meta.url));

/** Fifteen turns of app-server history (30 messages); the ninth mentions the launch window. */
function chatTurns(): unknown[] {
  return Array.from({ length: 15 }, (_, i) => ({
    id: `t${i}`,
    items: [
      { type: 'userMessage', id: `t${i}-u`, content: [{ type: 'text', text: `Question ${i}?` }] },
      {
        type: 'agentMessage',
        id: `t${i}-a`,
        text: i === 8 ? 'The Launch Window opens on Friday at 09:00.' : `Answer ${i}.`,
        phase: 'final_answer',
      },
    ],
  }));
}

describe('a linked Codex chat', () => {
  let home: Home;
  let app: App | undefined;
  const threadId = randomUUID();
  const codexHome = () => join(home.root, '.codex');
  const readerRoot = () => join(home.env.XDG_CACHE_HOME!, 'app.brivet.desktop', 'project-sources');
  const readers = () => (existsSync(readerRoot()) ? readdirSync(readerRoot()) : []);
  /** How many times the fake app-server was started and asked to initialize. */
  const exporterRuns = () => {
    const log = join(codexHome(), 'app-server-requests.jsonl');
    if (!existsSync(log)) return 0;
    return readFileSync(log, 'utf8')
      .split('\n')
      .filter((line) => line.trim() !== '' && JSON.parse(line).method === 'initialize').length;
  };

  beforeAll(async () => {
    home = makeHome();
    delete home.env.CODEX_HOME;
    putFirstOnPath(home, 'codex', fakeCodex);
    mkdirSync(codexHome(), { recursive: true });
    const thread = { id: threadId, path: '/sessions/rollout.jsonl', historyMode: 'full', turns: chatTurns() };
    writeFileSync(
      join(codexHome(), 'fake-app-server.json'),
      JSON.stringify({ mode: 'history', pageSize: 4, threads: { [threadId]: thread } }),
    );
    app = await startApp(home);
  });

  afterAll(async () => {
    await app?.stop();
    home?.remove();
  });

  it('is exported once, read by page and query, and its cache goes with the application', async () => {
    const call = (name: string, args: Record<string, unknown>) => callCommand(app!, name, args);
    const scope = await waitForWorkspaceScope(app!);
    const brivetId = await firstCommittedBrivet(app!, scope);

    const chatLink = `codex://threads/${threadId}`;
    const occurredAt = new Date().toISOString();
    await call('chat_history_append', {
      scope,
      event: {
        version: 1,
        eventId: randomUUID(),
        threadId: conversationId,
        occurredAt,
        kind: 'message.upsert',
        message: {
          id: 'owner-request-2',
          conversationId,
          senderId: scope.userId,
          body: `Ada, keep this chat with the project: ${chatLink}`,
          createdAt: occurredAt,
          status: 'sent',
          role: 'user',
        },
      },
    });
    const created = await call('change_projects', { scope, change: { kind: 'create', name: 'Apollo' } });
    const projectId = item(created.projects as { id: string }[], 0).id;
    await call('change_projects', { scope, change: { kind: 'assignBrivet', projectId, brivetId, assigned: true } });
    const identity = {
      scope,
      actorBrivetId: brivetId,
      brivetId,
      conversationId,
      sourceId: 'owner-request-2',
      projectId,
    };

    const linked = await call('link_project_source', { ...identity, title: 'Launch chat', url: chatLink });
    expect(linked).toMatchObject({ saved: true, source: { kind: 'url', reference: chatLink } });
    const linkId = linked.linkId as string;
    expect(exporterRuns()).toBe(0);

    type Excerpt = { text: string; role: string };
    const first = await call('read_project_source', { ...identity, linkId });
    expect(first).toMatchObject({ done: false, source: { state: 'ready' } });
    const excerpts = first.excerpts as Excerpt[];
    expect(excerpts).toHaveLength(24);
    expect(excerpts.slice(0, 2)).toMatchObject([
      { role: 'user', text: 'Question 0?' },
      { role: 'assistant', text: 'Answer 0.' },
    ]);
    expect(exporterRuns()).toBe(1);
    // The export sits in this process's private reader folder.
    expect(readers()).toEqual([expect.stringMatching(/^reader-\d+-\w{6}$/)]);

    const found = await call('read_project_source', { ...identity, linkId, query: 'launch window' });
    expect((found.excerpts as Excerpt[]).map((excerpt) => excerpt.text)).toEqual([
      'The Launch Window opens on Friday at 09:00.',
    ]);
    const again = await call('read_project_source', { ...identity, linkId });
    expect(again.excerpts).toEqual(first.excerpts);
    // Read again within half a minute: the export is reused, Codex is not asked twice.
    expect(exporterRuns()).toBe(1);

    await app!.stop();
    app = undefined;
    const deadline = Date.now() + 10_000;
    while (readers().length > 0 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 100));
    expect(readers()).toEqual([]);
  });
});
