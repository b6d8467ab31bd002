import { beforeEach, describe, expect, it } from 'vitest';
import { brivetPageHash, parseBrivetPageHash, type BrivetRoute } from './brivetRoutes';
import { createNavigator, type PageLocation } from './navigator';
import { MAX_HISTORY } from './viewHistory';
import { startingNavigation, type Navigation } from './viewState';

beforeEach(() => localStorage.clear());

describe('Brivet page hashes', () => {
  it.each<[string, BrivetRoute | undefined]>([
    ['#/brivets/brivet-hermes', { id: 'brivet-hermes', page: 'profile' }],
    ['#/brivets/brivet-hermes/', { id: 'brivet-hermes', page: 'profile' }],
    ['#/brivets/brivet-hermes/workflow', { id: 'brivet-hermes', page: 'workflow' }],
    ['#/brivets/brivet-hermes/workflow/', { id: 'brivet-hermes', page: 'workflow' }],
    ['#/brivets/a%20b%2Fc', { id: 'a b/c', page: 'profile' }],
    ['#/brivets', undefined],
    ['#/brivets/', undefined],
    ['#/brivets/a/b', undefined],
    ['#/brivets/a/workflows', undefined],
    ['#/brivets/%E0%A4%A', undefined],
    ['#brivets/a', undefined],
    ['', undefined],
  ])('%s', (hash, route) => {
    expect(parseBrivetPageHash(hash)).toEqual(route);
  });

  it.each<BrivetRoute>([
    { id: 'brivet-chief-1', page: 'profile' },
    { id: 'a b/c#d?é', page: 'workflow' },
  ])('writes $id on its $page page so that it reads back', (route) => {
    expect(parseBrivetPageHash(brivetPageHash(route))).toEqual(route);
  });
});

describe('the navigation a page starts with', () => {
  const chat = { view: 'chat', sidebar: 'overview' } as const;
  it.each<[string, string, Record<string, string>, Navigation]>([
    [
      'a workflow hash wins over the stored view',
      '#/brivets/b1/workflow',
      { 'brivet-ui-view': '"chat"' },
      { view: 'brivets', sidebar: 'overview', brivet: { id: 'b1', page: 'workflow' } },
    ],
    [
      'the directory hash ignores the stored location',
      '#/brivets',
      { 'brivet-ui-location': '"#/brivets/b1"' },
      { view: 'brivets', sidebar: 'overview' },
    ],
    [
      'an empty hash takes the stored location',
      '',
      { 'brivet-ui-view': '"brivets"', 'brivet-ui-location': '"#/brivets/b1"' },
      { view: 'brivets', sidebar: 'overview', brivet: { id: 'b1', page: 'profile' } },
    ],
    [
      'another hash keeps the stored view',
      '#anchor',
      { 'brivet-ui-view': '"settings"', 'brivet-ui-location': '"#/brivets/b1"' },
      { view: 'settings', sidebar: 'overview' },
    ],
    ['nothing stored', '', {}, chat],
    [
      'the stored selections',
      '',
      { 'brivet-ui-sidebar-mode': '"dms"', 'brivet-ui-conversation': '"dm-1"', 'brivet-ui-project': '"p1"' },
      { view: 'chat', sidebar: 'dms', conversationId: 'dm-1', projectId: 'p1' },
    ],
    [
      'values of the wrong kind',
      '',
      {
        'brivet-ui-view': '"blue"',
        'brivet-ui-sidebar-mode': '42',
        'brivet-ui-conversation': '{}',
        'brivet-ui-location': '7',
      },
      chat,
    ],
    ['unreadable values', '', { 'brivet-ui-view': '{', 'brivet-ui-sidebar-mode': 'dms' }, chat],
  ])('%s', (_, hash, stored, expected) => {
    for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
    expect(startingNavigation(hash)).toEqual(expected);
  });
});

function page(hash = '') {
  const replaced: string[] = [];
  const location: PageLocation & { hash: string } = {
    hash,
    replaceHash(next) {
      this.hash = next;
      replaced.push(next);
    },
  };
  const navigator = createNavigator(location);
  return { navigator, location, replaced, state: () => navigator.store.getState() };
}

const stored = (key: string) => localStorage.getItem(key);

describe('the view, the hash and the stored keys', () => {
  it('starts on a Brivet’s workflow page, and leaving the Brivets view removes the hash in place', () => {
    localStorage.setItem('brivet-ui-view', '"projects"');
    const { navigator, location, replaced } = page('#/brivets/b1/workflow');
    expect(replaced).toEqual([]);
    expect([stored('brivet-ui-view'), stored('brivet-ui-location')]).toEqual(['"brivets"', '"#/brivets/b1/workflow"']);
    navigator.showView('chat');
    expect(location.hash).toBe('');
    expect(replaced).toEqual(['']);
    expect([stored('brivet-ui-view'), stored('brivet-ui-location')]).toEqual(['"chat"', '""']);
  });

  it('restores the stored route into an empty hash, and follows the directory and page routes', () => {
    localStorage.setItem('brivet-ui-view', '"brivets"');
    localStorage.setItem('brivet-ui-location', '"#/brivets/b1"');
    const { navigator, location, replaced, state } = page();
    expect(replaced).toEqual(['#/brivets/b1']);
    navigator.openBrivets();
    expect(location.hash).toBe('#/brivets');
    navigator.openBrivets({ id: 'b 2', page: 'workflow' });
    expect(location.hash).toBe('#/brivets/b%202/workflow');

    navigator.showView('settings');
    location.hash = '#/brivets/b3';
    navigator.followHash(location.hash);
    expect(state()).toMatchObject({ view: 'brivets', brivet: { id: 'b3', page: 'profile' } });
    expect(replaced.at(-1)).toBe('');
    expect(stored('brivet-ui-location')).toBe('"#/brivets/b3"');
  });

  it('leaves a hash that is not a Brivets route alone outside the Brivets view', () => {
    const { navigator, location, replaced, state } = page('#section-2');
    navigator.showView('settings');
    navigator.followHash('#section-3');
    expect(state().view).toBe('settings');
    expect(location.hash).toBe('#section-2');
    expect(replaced).toEqual([]);
  });

  it('keeps every selection under its key, and removes a cleared one', () => {
    const { navigator } = page();
    navigator.setSidebarMode('channels');
    navigator.selectConversation('channel-general');
    navigator.selectProject('project-1');
    expect([stored('brivet-ui-sidebar-mode'), stored('brivet-ui-conversation'), stored('brivet-ui-project')]).toEqual([
      '"channels"',
      '"channel-general"',
      '"project-1"',
    ]);
    navigator.selectConversation(undefined);
    expect(stored('brivet-ui-conversation')).toBeNull();
    expect(startingNavigation('')).toMatchObject({ sidebar: 'channels', projectId: 'project-1' });
  });
});

describe('the view history', () => {
  it('records nothing until started, then steps back and forward through the visited views', () => {
    const { navigator, state } = page();
    navigator.selectConversation('channel-general');
    navigator.showView('projects');
    expect(state().history.entries).toEqual([]);

    navigator.showView('chat');
    navigator.startHistory();
    navigator.selectProject('project-1');
    navigator.showView('projects');
    navigator.openBrivets({ id: 'b1', page: 'profile' });
    expect(state()).toMatchObject({ canGoBack: true, canGoForward: false });

    navigator.step('back');
    expect(state()).toMatchObject({ view: 'projects', projectId: 'project-1', canGoForward: true });
    navigator.step('back');
    expect(state()).toMatchObject({
      view: 'chat',
      sidebar: 'overview',
      conversationId: 'channel-general',
      canGoBack: false,
    });
    navigator.step('back');
    expect(state().view).toBe('chat');
    navigator.step('forward');
    expect(state().view).toBe('projects');

    // A new visit drops the entries ahead of the cursor.
    navigator.showView('settings');
    expect(state()).toMatchObject({ canGoForward: false });
    expect(state().history.entries.map((entry) => (JSON.parse(entry) as { view: string }).view)).toEqual([
      'chat',
      'projects',
      'settings',
    ]);
  });

  it('records a change of several parts at once as one visit', () => {
    const { navigator, state } = page();
    navigator.startHistory();
    navigator.navigate({ view: 'chat', sidebar: 'dms', conversationId: 'dm-1' });
    expect(state().history.entries.map((entry) => JSON.parse(entry) as unknown)).toEqual([
      { view: 'chat', sidebar: 'overview' },
      { view: 'chat', sidebar: 'dms', conversationId: 'dm-1' },
    ]);
    expect(stored('brivet-ui-sidebar-mode')).toBe('"dms"');
    navigator.step('back');
    expect(state()).toMatchObject({ sidebar: 'overview', conversationId: undefined });
  });

  it('keeps the last hundred entries', () => {
    const { navigator, state } = page();
    navigator.startHistory();
    for (let index = 0; index < 150; index += 1) navigator.selectConversation(`channel-${index}`);
    expect(state().history.entries).toHaveLength(MAX_HISTORY);
    expect(JSON.parse(state().history.entries[0] as string)).toMatchObject({ conversationId: 'channel-50' });
    for (let index = 0; index < MAX_HISTORY; index += 1) navigator.step('back');
    expect(state().conversationId).toBe('channel-50');
  });
});
