import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { DeletionApprovalPrompt } from './DeletionApprovalPrompt';
import { approvalPromptView } from './moderationTexts';

function renderPrompt(enablingZeus: boolean) {
  const handlers = { onApprove: vi.fn(), onCancel: vi.fn(), onEnableZeus: vi.fn() };
  const card = { id: 'c', actorId: 'a', count: 10, all: false, enablingZeus };
  render(
    <DeletionApprovalPrompt
      view={approvalPromptView(card, 'Ana', { channel: true, name: 'general' }, true)}
      {...handlers}
    />,
  );
  return handlers;
}

describe('the deletion approval dialog', () => {
  afterEach(cleanup);

  it('starts on Cancel, and closing it declines', async () => {
    const handlers = renderPrompt(false);
    const dialog = await screen.findByRole('alertdialog', { name: 'Delete messages?' });
    await waitFor(() => expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Cancel' })));
    fireEvent.keyDown(dialog, { key: 'Escape' });
    expect(handlers.onCancel).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByRole('button', { name: 'Delete 10 messages' }));
    expect(handlers.onApprove).toHaveBeenCalledTimes(1);
  });

  it('can be neither answered nor closed while Zeus mode is being turned on', async () => {
    const handlers = renderPrompt(true);
    const dialog = await screen.findByRole('alertdialog');
    fireEvent.keyDown(dialog, { key: 'Escape' });
    for (const name of ['Cancel', 'Delete 10 messages']) {
      expect(screen.getByRole('button', { name })).toBeDisabled();
    }
    expect(screen.queryByRole('button', { name: 'Close' })).toBeNull();
    expect(handlers.onCancel).not.toHaveBeenCalled();
  });
});
