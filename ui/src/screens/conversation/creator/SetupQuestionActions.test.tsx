import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { SetupQuestionActions } from './SetupQuestionActions';
import { SKIP_QUESTION_MESSAGE } from './setupNamer';

afterEach(cleanup);

const button = (name: string) => screen.getByRole('button', { name });

describe('the setup question actions', () => {
  it('sends the skip once, and says so when the conversation refuses it', async () => {
    const send = vi.fn().mockResolvedValue(false);
    render(<SetupQuestionActions send={send} onOpenCreator={() => Promise.resolve()} />);
    await act(async () => fireEvent.click(button('Skip')));
    expect(send).toHaveBeenCalledWith(SKIP_QUESTION_MESSAGE);
    expect(screen.getByRole('alert').textContent).toBe('Skip was not sent. Try again.');

    send.mockResolvedValue(true);
    await act(async () => fireEvent.click(button('Skip')));
    expect(button('Skip')).toHaveProperty('disabled', true);
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('prepares the form one run at a time and shows why it could not open', async () => {
    let fail: (error: Error) => void = () => undefined;
    const open = vi.fn(
      () =>
        new Promise<void>((_, reject) => {
          fail = reject;
        }),
    );
    render(<SetupQuestionActions send={vi.fn()} onOpenCreator={open} />);
    await act(async () => fireEvent.click(button('Use Brivet Creator from here')));
    expect(button('Preparing Brivet Creator…')).toHaveProperty('disabled', true);
    await act(async () => fireEvent.click(button('Preparing Brivet Creator…')));
    expect(open).toHaveBeenCalledTimes(1);

    await act(async () => fail(new Error('This agent has already been created. Open its profile to edit it.')));
    expect(screen.getByRole('alert').textContent).toBe(
      'This agent has already been created. Open its profile to edit it.',
    );
    expect(button('Use Brivet Creator from here')).toHaveProperty('disabled', false);
  });
});
