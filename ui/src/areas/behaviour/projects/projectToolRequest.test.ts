import { describe, expect, it } from 'vitest';
import { normalizeCodexChatUrl, ownerWroteCodexUrl, validateProjectToolRequest } from './projectToolRequest';

const id = '019b0e5c-52a1-7f3e-8a4b-1c2d3e4f5a6b';
const citation = { linkId: 'l1', offset: 0, endOffset: 10, sha256: 'a'.repeat(64) };

describe('project tool requests', () => {
  it.each([
    [[], 'Invalid project tool request.'],
    [{ tool: 'Sources', projectId: 'p' }, 'Unknown project tool or argument.'],
    [{ tool: 'sources', projectId: 'p', linkId: 'l' }, 'Unknown project tool or argument.'],
    [{ tool: 'sources', projectId: '  ' }, 'Missing or oversized project tool argument.'],
    [
      { tool: 'link_source', projectId: 'p', title: 'x'.repeat(151), url: `thread://${id}` },
      'Missing or oversized project tool argument.',
    ],
    [
      { tool: 'link_source', projectId: 'p', brivetId: 'me', title: 't', url: `thread://${id}` },
      'Link a valid owner-provided Codex chat to your own assigned project.',
    ],
    [{ tool: 'read_source', projectId: 'p', linkId: 'l', cursor: 1.5 }, 'Invalid project source cursor.'],
    [
      { tool: 'read_source', projectId: 'p', linkId: 'l', cursor: 3 },
      'A continued project source page requires the previous page revision.',
    ],
    [
      { tool: 'save_brief', projectId: 'p', brief: 'b', citations: [] },
      'A project brief requires verified source citations.',
    ],
    [
      { tool: 'save_brief', projectId: 'p', brief: 'b', citations: [{ ...citation, endOffset: 0 }] },
      'Invalid project source citation.',
    ],
    [
      { tool: 'save_brief', projectId: 'p', brief: 'b', citations: [{ ...citation, sha256: 'A'.repeat(64) }] },
      'Invalid project source citation.',
    ],
  ])('refuses %j', (request, sentence) => {
    expect(() => validateProjectToolRequest(request)).toThrow(sentence);
  });

  it('returns a well-formed request unchanged', () => {
    const requests = [
      { tool: 'sources', projectId: 'p' },
      { tool: 'search_source', projectId: 'p', brivetId: 'r', linkId: 'l', query: 'launch', cursor: 4, revision: 'v' },
      { tool: 'save_brief', projectId: 'p', brief: 'b', citations: [citation] },
    ];
    for (const request of requests) expect(validateProjectToolRequest(request)).toBe(request);
  });

  it('accepts Codex chat links only in their two forms', () => {
    expect(normalizeCodexChatUrl(`thread://${id}/`)).toBe(`thread://${id}/`);
    expect(normalizeCodexChatUrl(`codex://threads/${id.toUpperCase()}?hostId=dev`)).toBe(
      `codex://threads/${id.toUpperCase()}?hostId=dev`,
    );
    for (const bad of [
      `codex://threads/${id}?hostId=a&hostId=b`,
      `thread://${id}#frag`,
      `thread://user@${id}`,
      `https://example.test/${id}`,
      `thread://${id}\u0007`,
      `codex://threads/${id}?hostId=`,
    ]) {
      expect(normalizeCodexChatUrl(bad)).toBeUndefined();
    }
  });

  it('finds a chat link only in the owner’s own sent messages up to the request', () => {
    const url = `codex://threads/${id}?hostId=dev`;
    const owned = (body: string, fields: Record<string, unknown> = {}) => ({
      id: 'm1',
      conversationId: 'c',
      senderId: 'owner',
      createdAt: '2026-03-02T09:00:00.000Z',
      status: 'sent' as const,
      role: 'user' as const,
      body,
      ...fields,
    });
    const request = owned('read it', { id: 'm2' });
    const check = (...history: ReturnType<typeof owned>[]) =>
      ownerWroteCodexUrl(url, { conversationId: 'c', ownerId: 'owner', messageId: 'm2', history });
    expect(check(owned(`See (${url}).`), request)).toBe(true);
    expect(check(owned(`See ${url}`, { senderId: 'someone' }), request)).toBe(false);
    expect(check(owned(`See ${url}`, { deleted: true }), request)).toBe(false);
    expect(check(owned(`See ${url}`, { eventDepth: 1 }), request)).toBe(false);
    expect(check(request, owned(`See ${url}`, { id: 'm3' }))).toBe(false);
    expect(check(owned(`See codex://threads/${id}?hostId=other`), request)).toBe(false);
  });
});
