import { afterEach, expect, it } from 'vitest';
import { ActionRegistry } from '../../kit/actions/registry';
import { createStore } from '../../kit/store';
import { canCreateBrivet, CREATE_BRIVET_ACTION, type ShellActionContext } from './windowActions';

const context = createStore<ShellActionContext>({ openingConversation: false });
const registry = new ActionRegistry<ShellActionContext>(context);
registry.register({ ...CREATE_BRIVET_ACTION, enabled: canCreateBrivet, perform: () => {} });

afterEach(() => context.setState({ openingConversation: false }));

it.each<[string, boolean, boolean]>([
  ['with nothing else going on', false, true],
  ['while a conversation is being opened', true, false],
])('offers "Create Brivet" %s: %s', (_, openingConversation, enabled) => {
  context.setState({ openingConversation });
  expect(registry.isEnabled(CREATE_BRIVET_ACTION.id)).toBe(enabled);
});
