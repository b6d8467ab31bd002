import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { createRef } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { Composer } from './Composer';
import type { SuggestionSources } from './suggestions';

const sources: SuggestionSources = {
  meId: 'me',
  conversation: { id: 'c1', participantIds: ['me', 'ana'] },
  members: [{ id: 'ana', kind: 'brivet', handle: 'ana', displayName: 'Ana', title: '', presence: 'online' }],
  channels: [],
  projects: [],
  directories: [],
};

function renderComposer(onSend: (text: string) => Promise<boolean> = async () => true) {
  const send = vi.fn(onSend);
  const onError = vi.fn();
  const onWriting = vi.fn();
  render(
    <Composer
      draftKey="brivet.chat-draft.v1:test"
      label="Message #general"
      references={[{ label: '@ana', href: '#dm/ana' }]}
      sources={sources}
      busy={false}
      blocked={false}
      onSend={send}
      onStop={vi.fn()}
      onError={onError}
      onWriting={onWriting}
      textareaRef={createRef()}
    />,
  );
  const input = screen.getByRole<HTMLTextAreaElement>('combobox', { name: 'Message #general' });
  const typeText = (text: string) => {
    fireEvent.focus(input);
    fireEvent.change(input, { target: { value: text, selectionStart: text.length } });
  };
  return { input, send, onError, onWriting, typeText };
}

afterEach(() => {
  cleanup();
  localStorage.clear();
});

describe('the composer', () => {
  it('tells that the person is writing once the draft holds more than blanks', () => {
    const { onWriting, typeText } = renderComposer();
    typeText('  \n');
    expect(onWriting).not.toHaveBeenCalled();
    typeText('  \nh');
    expect(onWriting).toHaveBeenCalled();
  });

  it('sends on Enter, with bullets as hyphens, and clears the stored draft', async () => {
    const { input, send, typeText } = renderComposer();
    typeText('plan:\n- ');
    expect(input.value).toBe('plan:\n• ');
    expect(localStorage.getItem('brivet.chat-draft.v1:test')).toBe('plan:\n• ');
    typeText('plan:\n• one\n\nok');
    await act(async () => {
      fireEvent.keyDown(input, { key: 'Enter' });
    });
    expect(send).toHaveBeenCalledWith('plan:\n- one\n\nok');
    expect(input.value).toBe('');
    expect(localStorage.getItem('brivet.chat-draft.v1:test')).toBeNull();
  });

  it('does not send while an input method is composing, nor with Shift', () => {
    const { input, send, typeText } = renderComposer();
    typeText('日本');
    fireEvent.keyDown(input, { key: 'Enter', isComposing: true });
    fireEvent.keyDown(input, { key: 'Enter', keyCode: 229 });
    fireEvent.keyDown(input, { key: 'Enter', shiftKey: true });
    expect(send).not.toHaveBeenCalled();
  });

  it('keeps the draft when the send is refused or it changed meanwhile', async () => {
    let finish: (accepted: boolean) => void = () => undefined;
    const { input, typeText } = renderComposer(() => new Promise((resolve) => (finish = resolve)));
    typeText('first');
    fireEvent.keyDown(input, { key: 'Enter' });
    typeText('first, edited');
    await act(async () => finish(true));
    expect(input.value).toBe('first, edited');
  });

  it('shows suggestions for "@", hides them on Escape for this token, and applies one with Tab', () => {
    const { input, typeText } = renderComposer();
    typeText('hi @a');
    expect(screen.getByRole('listbox', { name: 'People and Brivets' })).toBeInTheDocument();
    fireEvent.keyDown(input, { key: 'Escape' });
    expect(screen.queryByRole('listbox')).toBeNull();
    typeText('hi @an');
    fireEvent.keyDown(input, { key: 'Tab' });
    expect(input.value).toBe('hi @ana ');
  });

  it('leaves the caret where typing after an applied suggestion put it', async () => {
    const { input, typeText } = renderComposer();
    typeText('hi @an');
    fireEvent.keyDown(input, { key: 'Tab' });
    expect([input.value, input.selectionStart]).toEqual(['hi @ana ', 8]);
    // Typed before the next frame is drawn.
    fireEvent.change(input, { target: { value: 'hi @ana wha', selectionStart: 11, selectionEnd: 11 } });
    await act(() => new Promise<void>((resolve) => requestAnimationFrame(() => resolve())));
    expect(input.selectionStart).toBe(11);
  });

  it('warns when the draft cannot be stored, and keeps it', () => {
    const setItem = vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('full');
    });
    const { input, typeText } = renderComposer();
    typeText('unsaved words');
    expect(
      screen.getByText('Your draft could not be saved. Keep this window open until you send it.'),
    ).toBeInTheDocument();
    expect(input.value).toBe('unsaved words');
    setItem.mockRestore();
  });
});
