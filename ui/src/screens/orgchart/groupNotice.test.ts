import { describe, expect, it } from 'vitest';
import type { OrganizationGroup } from '../../areas/data/workspace/types';
import { chiefGroupOutsideView, gainedGroups, groupCreationNotice } from './groupNotice';
import type { LaidOutGroup } from '../../areas/data/workspace/orgchart/layout';

const group = (
  id: string,
  kind: OrganizationGroup['kind'],
  extra: Partial<OrganizationGroup> = {},
): OrganizationGroup => ({
  id,
  kind,
  name: id,
  bounds: { x: 0, y: 0, width: 200, height: 100 },
  memberIds: [],
  ...extra,
});

describe('the notice of new groups', () => {
  const channels = [{ id: 'channel-research', name: 'research' }];
  const cases: [string, OrganizationGroup[], string | undefined][] = [
    ['nothing new', [], undefined],
    [
      'a pod with its channel',
      [group('Research', 'pod', { channelId: 'channel-research' })],
      'Created Research pod and #research channel.',
    ],
    ['a pod whose channel is gone', [group('Design', 'pod', { channelId: 'channel-gone' })], 'Created Design pod.'],
    [
      'several, in order',
      [group('Product', 'organization'), group('Research', 'pod', { channelId: 'channel-research' })],
      'Created Product sub-organization. Created Research pod and #research channel.',
    ],
  ];
  it.each(cases)('%s', (_, gained, sentence) => {
    expect(groupCreationNotice(gained, channels)).toBe(sentence);
  });

  it('counts only groups the chart did not have', () => {
    const kept = group('kept', 'pod');
    expect(gainedGroups([kept], [kept, group('new', 'organization')]).map((g) => g.id)).toEqual(['new']);
    expect(gainedGroups([kept, group('removed', 'pod')], [kept])).toEqual([]);
  });
});

describe('moving the view to the chief’s new groups', () => {
  const view = { x: 0, y: 0, width: 1000, height: 600 };
  const laidOut = (id: string, x: number, y: number): LaidOutGroup =>
    ({ group: group(id, 'pod'), depth: 0, bounds: { x, y, width: 280, height: 152 } }) as LaidOutGroup;
  const cases: [string, OrganizationGroup, LaidOutGroup, boolean][] = [
    ['a chief group in view', group('a', 'pod', { creationRequestKey: 'k' }), laidOut('a', 100, 100), false],
    ['a chief group partly out of view', group('a', 'pod', { creationRequestKey: 'k' }), laidOut('a', 800, 100), true],
    ['a chief group far off', group('a', 'pod', { creationRequestKey: 'k' }), laidOut('a', -2000, 0), true],
    ['a group drawn here, out of view', group('a', 'pod'), laidOut('a', 1800, 100), false],
  ];
  it.each(cases)('%s', (_, gained, placed, moves) => {
    expect(chiefGroupOutsideView([gained], [placed], view)).toBe(moves);
  });
});
