import { act, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { expect, it, vi } from 'vitest';
import { actions } from './windowActions';
import { useActionShortcuts, useActions, useRegisterAction } from './useActions';

function Counter({ onFailure }: { onFailure: (error: string) => void }) {
  const [count, setCount] = useState(0);
  useRegisterAction({
    id: 'test.count',
    title: 'Count',
    shortcut: 'Mod+K',
    enabled: () => count < 2,
    perform: () => setCount(count + 1),
  });
  useActionShortcuts(onFailure);
  const titles = useActions((state) => state.actions.map((action) => action.title).join(', '));
  return (
    <p>
      {count} · {titles}
    </p>
  );
}

it('registers a mounted component’s action with its newest state, runs it from the keyboard, and removes it on unmount', async () => {
  const onFailure = vi.fn();
  const view = render(<Counter onFailure={onFailure} />);
  expect(screen.getByText('0 · Count')).toBeInTheDocument();
  for (let press = 0; press < 3; press += 1) {
    await act(async () => {
      fireEvent.keyDown(window, { key: 'k', code: 'KeyK', ctrlKey: true });
    });
  }
  // The third press finds the action disabled by the state the second one left.
  expect(screen.getByText('2 · Count')).toBeInTheDocument();
  expect(onFailure).not.toHaveBeenCalled();
  view.unmount();
  expect(actions.get('test.count')).toBeUndefined();
});
