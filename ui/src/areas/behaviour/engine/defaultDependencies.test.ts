import { IDBFactory } from 'fake-indexeddb';
import { beforeEach, describe, expect, it } from 'vitest';
import type { MediaReference } from '../../data/journal/records';
import { profileKey } from '../../data/media/profileRecord';
import { installFakeHost, type FakeHost } from '../../../native/testing/fakeHost';
import { DEFAULT_SESSION_DEPENDENCIES } from './defaultDependencies';

const SCOPE = { workspaceId: 'w1', userId: 'u1', apiOrigin: 'local' };
const IMAGE: MediaReference = { id: 'a'.repeat(64), mimeType: 'image/png', byteLength: 12 };

let host: FakeHost;
beforeEach(() => {
  globalThis.indexedDB = new IDBFactory();
  localStorage.clear();
  host = installFakeHost({ media_delete: () => null });
});

describe('the default dependency record', () => {
  it('removes a deleted message’s image where the media store filed it under that message', async () => {
    await DEFAULT_SESSION_DEPENDENCIES.deleteImage!(SCOPE, 'c1', 'm1', IMAGE);
    expect(host.callsOf('media_delete')).toEqual([
      { ownerKey: 'chat:["local","w1","u1","c1","m1"]', purpose: 'chat-image', id: IMAGE.id, mimeType: 'image/png' },
    ]);
  });

  it('adds the tokens a provider reports to the Brivet’s profile total, ignoring counts that are not whole', async () => {
    const { openProfileStore, readProfile } = await import('../../data/media/profileStore');
    await openProfileStore();
    for (const tokens of [10, -1, 1.5, 5])
      await DEFAULT_SESSION_DEPENDENCIES.profileTokens!(SCOPE, 'brivet-ana', tokens);
    expect(readProfile(profileKey(SCOPE, 'brivet-ana')).totalTokens).toBe(15);
    expect(readProfile(profileKey(SCOPE, 'brivet-bo')).totalTokens).toBeUndefined();
  });

  it('reads a behavior tree as its prompt text and as the nodes of every linked tree', () => {
    const position = { x: 0, y: 0 };
    const tree = {
      version: 1,
      nodes: [
        { id: 's', kind: 'scenario', text: 'Asked for status', position },
        { id: 't', kind: 'tool', text: 'Check it', tool: 'tracker', position },
        { id: 'p', kind: 'pointer', text: 'More', targetFlowId: 'f', position },
      ],
      edges: [
        { id: 'e1', source: 's', target: 't' },
        { id: 'e2', source: 's', target: 'p' },
      ],
      subflows: [
        { id: 'f', name: 'More', nodes: [{ id: 'r', kind: 'response', text: 'Say so', position }], edges: [] },
      ],
    };
    const reader = DEFAULT_SESSION_DEPENDENCIES.behaviorTree!;
    expect(reader.text(tree)).toContain(
      'S1 when Asked for status → tool "tracker": Check it; open linked behavior "More"',
    );
    expect(reader.nodes(tree)).toEqual([
      { id: 's', kind: 'scenario', text: 'Asked for status' },
      { id: 't', kind: 'tool', text: 'Check it', tool: 'tracker' },
      { id: 'p', kind: 'pointer', text: 'More' },
      { id: 'r', kind: 'response', text: 'Say so' },
    ]);
    expect([reader.text(undefined), reader.nodes(undefined)]).toEqual(['', []]);
  });
});

describe('the default job entries', () => {
  it('follow a conversation’s jobs through the native list and event, and cancel a waiting task’s job', async () => {
    const job = (id: string, status: string) => ({ id, scope: SCOPE, conversationId: 'c1', status, attempt: 1 });
    host = installFakeHost({
      list_chief_jobs: () => [job('listed', 'finished')],
      control_chief_job: (args) => ({ ...job(args.jobId as string, 'cancelling'), action: args.action }),
    });
    const seen: unknown[] = [];
    const stop = await DEFAULT_SESSION_DEPENDENCIES.watchChiefJobs!(SCOPE, 'c1', (value) => seen.push(value));
    host.emit('chief-of-staff://job', job('live', 'running'));
    host.emit('chief-of-staff://job', { ...job('elsewhere', 'running'), conversationId: 'c2' });
    stop();
    host.emit('chief-of-staff://job', job('late', 'running'));
    expect(seen.map((value) => (value as { id: string }).id)).toEqual(['listed', 'live']);

    const request = {
      scope: SCOPE,
      conversationId: 'c1',
      sourceId: 'm1',
      chiefId: 'brivet-chief',
      jobId: 'a'.repeat(20),
    };
    await expect(DEFAULT_SESSION_DEPENDENCIES.tasks!.cancelJob!(request)).resolves.toMatchObject({
      status: 'cancelling',
      action: 'cancel',
    });
    expect(host.callsOf('control_chief_job')).toEqual([{ ...request, action: 'cancel' }]);
  });
});
