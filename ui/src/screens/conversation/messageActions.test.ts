import { describe, expect, it, vi } from 'vitest';
import { offeredActions, runItemAction } from '../../kit/actions/offered';
import {
  MESSAGE_ACTIONS,
  MESSAGE_MENU_ACTIONS,
  REPLY_IN_DISCUSSION_ACTION,
  RETRY_ACTION,
  type MessageActionContext,
  type MessageOperations,
} from './messageActions';

function operations(): MessageOperations {
  const noop = () => {};
  return {
    openReference: noop,
    openBrivet: noop,
    showTrace: vi.fn(),
    copyId: vi.fn(),
    startSelection: vi.fn(),
    toggleSelected: noop,
    deleteMessage: vi.fn(),
    discuss: vi.fn(),
    showMessage: noop,
    replyInDiscussion: vi.fn(),
    retry: vi.fn(),
    setUpSoul: noop,
    stop: noop,
    stopDiscussing: noop,
    selectionProps: () => ({}),
  };
}

function context(fields: Partial<MessageActionContext> = {}): MessageActionContext {
  return {
    messageId: 'm1',
    operations: operations(),
    managerView: false,
    busy: false,
    selecting: false,
    deletable: true,
    selectionPossible: true,
    retryable: false,
    discussable: false,
    inDiscussion: false,
    ...fields,
  };
}

/** "id" for an enabled action, "(id)" for one shown disabled. */
function shown(list: typeof MESSAGE_ACTIONS, fields: Partial<MessageActionContext>): string[] {
  return offeredActions(list, context(fields)).map(({ action, enabled }) => (enabled ? action.id : `(${action.id})`));
}

describe('message actions', () => {
  it.each<[string, Partial<MessageActionContext>, string[]]>([
    ['a message of their own', {}, ['trace', 'copy', 'select', 'delete']],
    ['one the owner may discuss', { discussable: true }, ['trace', 'discuss', 'copy', 'select', 'delete']],
    ['one in the open discussion', { inDiscussion: true }, ['trace', 'reply', 'copy', 'select', 'delete']],
    ['while the conversation replies', { busy: true }, ['trace', 'copy', 'select', '(delete)']],
    ['one they may not delete', { deletable: false }, ['trace', 'copy', 'select', '(delete)']],
    ['while selection is not possible', { selectionPossible: false }, ['trace', 'copy', '(select)', 'delete']],
    [
      'to a manager reading along',
      { managerView: true, inDiscussion: true, discussable: true },
      ['trace', 'discuss', 'copy'],
    ],
  ])('the menu of %s', (_, fields, expected) => {
    expect(shown(MESSAGE_MENU_ACTIONS, fields)).toEqual(expected);
  });

  it.each<[string, Partial<MessageActionContext>, string[]]>([
    ['a settled message', {}, []],
    ['a failed reply', { retryable: true }, ['retry']],
    ['a failed reply while another runs', { retryable: true, busy: true }, ['(retry)']],
    ['a message in the open discussion', { inDiscussion: true }, ['reply-in-discussion']],
    ['the same while selecting', { inDiscussion: true, selecting: true }, []],
    ['the same to a manager', { inDiscussion: true, managerView: true }, []],
  ])('the buttons under %s', (_, fields, expected) => {
    expect(shown([REPLY_IN_DISCUSSION_ACTION, RETRY_ACTION], fields)).toEqual(expected);
  });

  it('runs the operation of an enabled action on its message and nothing for a disabled or hidden one', () => {
    const ready = context({ retryable: true });
    expect(runItemAction(RETRY_ACTION, ready)).toBe(true);
    expect(ready.operations.retry).toHaveBeenCalledWith('m1');
    const busy = context({ retryable: true, busy: true });
    expect(runItemAction(RETRY_ACTION, busy)).toBe(false);
    const hidden = context({ managerView: true });
    const remove = MESSAGE_ACTIONS.find((action) => action.id === 'delete');
    expect(runItemAction(remove, hidden)).toBe(false);
    expect(runItemAction(undefined, ready)).toBe(false);
    expect(busy.operations.retry).not.toHaveBeenCalled();
    expect(hidden.operations.deleteMessage).not.toHaveBeenCalled();
  });
});
