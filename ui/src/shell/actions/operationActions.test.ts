import { describe, expect, it } from 'vitest';
import { offeredActions } from '../../kit/actions/offered';
import type { Conversation } from '../../areas/data/workspace/types';
import type { ShellOperations } from '../ShellContext';
import {
  canToggleChiefPanel,
  DELETE_CHANNEL_ACTION,
  OPEN_DIRECT_MESSAGE_ACTION,
  type ShellItemAction,
} from './operationActions';
import type { ShellActionContext } from './windowActions';

const IDLE: ShellActionContext = { openingConversation: false, meId: 'owner' };
const OPERATIONS = {} as ShellOperations;

function offered<I>(action: ShellItemAction<I>, activity: ShellActionContext, item: I) {
  const [entry] = offeredActions([action], { activity, operations: OPERATIONS, item });
  return entry ? (entry.enabled ? 'enabled' : 'disabled') : 'not shown';
}

const channel = (fields: Partial<Conversation>): Conversation => ({
  id: 'channel-general',
  kind: 'channel',
  name: 'general',
  participantIds: ['owner', 'brivet-ada'],
  unreadCount: 0,
  lastMessagePreview: '',
  updatedAt: '2026-12-01T09:00:00.000Z',
  ...fields,
});

describe('which shell operations may run', () => {
  it.each<[string, ShellActionContext, string, string]>([
    ['with a Brivet', IDLE, 'brivet-ada', 'enabled'],
    ['with another person', IDLE, 'person-bo', 'enabled'],
    ['while another conversation opens', { ...IDLE, openingConversation: true }, 'brivet-ada', 'disabled'],
    ['before the workspace is loaded', { openingConversation: false }, 'brivet-ada', 'disabled'],
    ['with oneself', IDLE, 'owner', 'disabled'],
    ['with the seed’s sample Brivet', IDLE, 'brivet-persephone', 'disabled'],
    ['with the seed’s sample person', IDLE, 'human-jordan', 'disabled'],
  ])('a direct message %s: %s', (_, activity, participantId, expected) => {
    expect(offered(OPEN_DIRECT_MESSAGE_ACTION, activity, { participantId })).toBe(expected);
  });

  it.each<[string, ShellActionContext, Partial<Conversation>, string]>([
    ['by its owner', IDLE, { memberRoles: { owner: 'owner' } }, 'enabled'],
    ['by an admin', IDLE, { memberRoles: { owner: 'admin' } }, 'enabled'],
    [
      'while a conversation opens',
      { ...IDLE, openingConversation: true },
      { memberRoles: { owner: 'owner' } },
      'enabled',
    ],
    ['by a plain member', IDLE, {}, 'disabled'],
    ['by an owner who left it', IDLE, { participantIds: ['brivet-ada'], memberRoles: { owner: 'owner' } }, 'disabled'],
    ['before the workspace is loaded', { openingConversation: false }, { memberRoles: { owner: 'owner' } }, 'disabled'],
    ['that is a direct message', IDLE, { kind: 'dm', memberRoles: { owner: 'owner' } }, 'not shown'],
  ])('deleting a channel %s: %s', (_, activity, fields, expected) => {
    expect(offered(DELETE_CHANNEL_ACTION, activity, channel(fields))).toBe(expected);
  });

  it.each<[string, ShellActionContext, boolean]>([
    ['opening it once the workspace is loaded', IDLE, true],
    ['opening it before', { openingConversation: false }, false],
    ['closing it, loaded or not', { openingConversation: false, chiefPanelOpen: true }, true],
    ['opening it while a conversation opens', { ...IDLE, openingConversation: true }, true],
  ])('the Chief of Staff panel: %s', (_, activity, enabled) => {
    expect(canToggleChiefPanel(activity)).toBe(enabled);
  });
});
