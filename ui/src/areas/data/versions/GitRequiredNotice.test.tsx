import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, expect, it, vi } from 'vitest';
import { installFakeHost } from '../../../native/testing/fakeHost';
import { GIT_DOWNLOAD_URL, GitRequiredNotice } from './GitRequiredNotice';

afterEach(() => delete window.__brivetHost);

it('asks for git, opens its download page, and disappears after a successful recheck', async () => {
  let available = false;
  installFakeHost({ brivet_git_status: () => ({ available, version: available ? '2.39.5' : null }) });
  const open = vi.spyOn(window, 'open').mockReturnValue(null);
  const onReady = vi.fn();
  render(<GitRequiredNotice onReady={onReady} />);
  expect(await screen.findByRole('complementary', { name: 'Brivet versioning' })).toHaveTextContent(
    'Install Git to save Brivets',
  );
  fireEvent.click(screen.getByRole('button', { name: 'Install Git' }));
  expect(open).toHaveBeenCalledWith(GIT_DOWNLOAD_URL, '_blank', 'noopener,noreferrer');

  available = true;
  await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Check again' })));
  expect(onReady).toHaveBeenCalledOnce();
  expect(screen.queryByRole('complementary')).toBeNull();
  open.mockRestore();
});

it('shows a failed check with its text, and the browser preview only when asked', async () => {
  installFakeHost({
    brivet_git_status: () => {
      throw 'Command brivet_git_status failed';
    },
  });
  const { unmount } = render(<GitRequiredNotice />);
  expect(await screen.findByRole('heading')).toHaveTextContent('Could not check Git');
  expect(screen.getByRole('alert')).toHaveTextContent('Command brivet_git_status failed');
  expect(screen.queryByRole('button', { name: 'Install Git' })).toBeNull();
  unmount();

  delete window.__brivetHost;
  const hidden = render(<GitRequiredNotice />);
  await act(async () => {});
  expect(hidden.container).toBeEmptyDOMElement();
  hidden.unmount();
  render(<GitRequiredNotice showPreview />);
  expect(await screen.findByRole('heading')).toHaveTextContent('Browser preview');
  expect(screen.queryByRole('button')).toBeNull();
});
