import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { brivetFixture } from '../../../areas/data/workspace/testing/brivetFixture';
import type { BehaviorTree } from '../../../areas/behaviour/workflow/behaviorTreeChecks';
import type { ChiefAgentReply } from './chiefAgent';
import { WorkflowChiefChat } from './WorkflowChiefChat';

const at = (x: number, y: number) => ({ x, y });
const START: BehaviorTree = { version: 1, nodes: [], edges: [] };
const PROPOSED: BehaviorTree = {
  version: 1,
  nodes: [
    { id: 's', kind: 'scenario', text: 'Someone says hello', position: at(0, 0) },
    { id: 'r', kind: 'response', text: 'Greet them back', position: at(340, 0) },
  ],
  edges: [{ id: 's:r', source: 's', target: 'r' }],
};
const MOVED: BehaviorTree = {
  ...PROPOSED,
  nodes: [{ ...PROPOSED.nodes[0]!, position: at(10, 10) }, PROPOSED.nodes[1]!],
};
const snapshot = { workspace: { id: 'w1' }, me: { id: 'u1' } } as never;

interface Pending {
  prompt: string;
  signal: AbortSignal;
  resolve: (text: string) => void;
}

function renderChat() {
  const asked: Pending[] = [];
  // As a real run does, a stopped request rejects.
  const reply: ChiefAgentReply = (_agent, prompt, signal) =>
    new Promise((resolve, reject) => {
      asked.push({ prompt, signal, resolve });
      signal.addEventListener('abort', () => reject(new DOMException('The run was stopped.', 'AbortError')));
    });
  let setTree: (tree: BehaviorTree) => void = () => undefined;
  const shown: { tree: BehaviorTree } = { tree: START };
  function Host() {
    const [tree, set] = useState(START);
    setTree = set;
    shown.tree = tree;
    return (
      <WorkflowChiefChat
        brivet={brivetFixture({ id: 'b1', displayName: 'Hermes' })}
        snapshot={snapshot}
        workflow={tree}
        selected={undefined}
        disabled={false}
        agentReply={reply}
        onApply={set}
      />
    );
  }
  render(<Host />);
  return { asked, shown, edit: (tree: BehaviorTree) => act(() => setTree(tree)) };
}

function ask(text: string) {
  const input = screen.getByRole('textbox', { name: 'Ask your chief of staff' });
  fireEvent.change(input, { target: { value: text } });
  fireEvent.keyDown(input, { key: 'Enter' });
}

async function answer(asked: Pending[], text: string) {
  await waitFor(() => expect(asked.length).toBeGreaterThan(0));
  await act(async () => asked.shift()!.resolve(text));
}

beforeEach(() => localStorage.clear());
afterEach(cleanup);

describe('the workflow chief chat', () => {
  it('asks with the tree as data, applies a proposal only against its base, and undoes it until the tree moves', async () => {
    const { asked, shown, edit } = renderChat();
    ask('Greet people who say hello');
    await waitFor(() => expect(asked).toHaveLength(1));
    expect(asked[0]!.prompt).toContain('Context: {"workspace":{"id":"w1"},"brivet":{"id":"b1"');
    expect(asked[0]!.prompt).toContain('Conversation: [{"role":"user","content":"Greet people who say hello"}]');
    expect(screen.getByText('Thinking about your flowchart…')).toBeInTheDocument();
    await answer(asked, '```json\n' + JSON.stringify({ message: 'Added a greeting.', workflow: PROPOSED }) + '\n```');
    expect(screen.getByText('2 nodes · 1 connections')).toBeInTheDocument();
    expect(JSON.parse(localStorage.getItem('brivet-workflow-chief:w1:b1::proposal')!).base).toBe(JSON.stringify(START));

    fireEvent.click(screen.getByRole('button', { name: 'Apply to draft' }));
    expect(shown.tree).toEqual(PROPOSED);
    const undo = screen.getByRole('button', { name: 'Undo chief’s last change' });
    edit(MOVED);
    expect(undo).toBeDisabled();
    edit(PROPOSED);
    fireEvent.click(screen.getByRole('button', { name: 'Undo chief’s last change' }));
    expect(shown.tree).toEqual(START);

    ask('Again please');
    await answer(asked, JSON.stringify({ message: 'Here it is.', workflow: PROPOSED }));
    edit(MOVED);
    expect(screen.getByText('The flowchart changed. Ask again using the latest draft.')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Apply to draft' })).toBeDisabled();
  });

  it.each([
    [
      'an empty message',
      JSON.stringify({ message: ' ', workflow: null }),
      'The chief returned an unreadable reply. Please try again.',
    ],
    [
      'a decision without its No branch',
      JSON.stringify({
        message: 'Done.',
        workflow: {
          version: 1,
          nodes: [
            { id: 'd', kind: 'decision', text: 'Urgent?', position: at(0, 0) },
            { id: 'r', kind: 'response', text: 'Act now', position: at(340, 0) },
          ],
          edges: [{ id: 'e', source: 'd', target: 'r', branch: 'yes' }],
        },
      }),
      'The proposed flowchart could not be applied: ',
    ],
    [
      'nodes without ids',
      JSON.stringify({ message: 'Done.', workflow: { version: 1, nodes: [{}], edges: [] } }),
      'The chief returned an invalid flowchart. Please try again.',
    ],
    ['text that is not JSON', 'Sure, happy to help!', 'SyntaxError: '],
  ])('refuses %s and keeps the question', async (_case, reply, sentence) => {
    const { asked, shown } = renderChat();
    ask('Change it');
    await answer(asked, reply);
    expect(screen.getByRole('alert').textContent).toContain(sentence);
    expect(screen.getByLabelText('You').textContent).toContain('Change it');
    expect(screen.queryByRole('button', { name: 'Apply to draft' })).toBeNull();
    expect(shown.tree).toEqual(START);
  });

  it('takes a discussion reply without a proposal, and stops a running reply with Escape', async () => {
    const { asked } = renderChat();
    ask('What does this tree do?');
    await answer(asked, JSON.stringify({ message: 'Nothing yet: it is empty.', workflow: null }));
    expect(screen.getByLabelText('Chief of staff').textContent).toContain('Nothing yet: it is empty.');
    expect(screen.queryByRole('button', { name: 'Apply to draft' })).toBeNull();

    ask('Add something');
    await waitFor(() => expect(asked).toHaveLength(1));
    fireEvent.keyDown(screen.getByRole('textbox', { name: 'Ask your chief of staff' }), { key: 'Escape' });
    expect(asked[0]!.signal.aborted).toBe(true);
    expect((await screen.findByRole('alert')).textContent).toBe('Reply stopped. Your flowchart has not changed.');
    expect(screen.getAllByLabelText('You')).toHaveLength(2);
  });
});
