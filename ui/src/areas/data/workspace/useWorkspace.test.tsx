import { act, renderHook } from '@testing-library/react';
import { afterEach, expect, it } from 'vitest';
import { SEED_WORKSPACE } from './seed';
import type { DerivedWorkspaceSnapshot } from './types';
import { useWorkspaceParts } from './useWorkspace';
import { publishDerived, publishLoaded, workspaceStore } from './workspaceStore';

const initial = workspaceStore.getState();
afterEach(() => workspaceStore.setState(initial));

const SNAPSHOT: DerivedWorkspaceSnapshot = { ...SEED_WORKSPACE, organizationGroups: [], brivetChannels: {} };
const [FIRST, ...REST] = SNAPSHOT.conversations;

it('renders a view again only when a part it selected changes', () => {
  let brivetRenders = 0;
  let conversationRenders = 0;
  const brivets = renderHook(() => {
    brivetRenders += 1;
    return useWorkspaceParts('brivets', 'me');
  });
  const conversations = renderHook(() => {
    conversationRenders += 1;
    return useWorkspaceParts('conversations');
  });
  expect(brivets.result.current).toBeUndefined();

  act(() => publishLoaded(SNAPSHOT, {}));
  expect(brivets.result.current).toEqual({ brivets: SNAPSHOT.brivets, me: SNAPSHOT.me });
  const [brivetsBefore, conversationsBefore] = [brivetRenders, conversationRenders];

  // A new unread message changes the conversations, and only them.
  act(() => publishDerived({ ...SNAPSHOT, conversations: [{ ...FIRST!, unreadCount: 7 }, ...REST] }));
  expect(brivetRenders).toBe(brivetsBefore);
  expect(conversationRenders).toBe(conversationsBefore + 1);
  expect(conversations.result.current?.conversations[0]?.unreadCount).toBe(7);

  const fewer = SNAPSHOT.brivets.slice(1);
  act(() => publishDerived({ ...SNAPSHOT, brivets: fewer }));
  expect(brivetRenders).toBe(brivetsBefore + 1);
  expect(brivets.result.current?.brivets).toEqual(fewer);
});
