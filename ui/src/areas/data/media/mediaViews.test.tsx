import { cleanup, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installFakeHost, type FakeHost } from '../../../native/testing/fakeHost';
import { LocalImageThumbnail } from './LocalImageThumbnail';
import { SavedChatImages } from './SavedChatImages';

const SCOPE = { workspaceId: 'w1', userId: 'u1', apiOrigin: 'local' };
const image = (digit: string, alt?: string) => ({
  media: { id: digit.repeat(64), mimeType: 'image/png' as const, byteLength: 10 },
  ...(alt ? { alt } : {}),
});

let host: FakeHost;
let answer: (path: string) => Promise<string>;

beforeEach(() => {
  answer = () => new Promise(() => {});
  host = installFakeHost({
    media_path: ({ id }) => {
      if (id === '3'.repeat(64)) throw 'Media storage: could not verify saved media.';
      return { id, mimeType: 'image/png', byteLength: 10, path: `/media/${id as string}.png` };
    },
    local_image_preview: ({ path }) => answer(path as string),
  });
});

afterEach(() => {
  cleanup();
  host.remove();
});

describe('saved chat images', () => {
  it('shows a loading line per image, then the figures with their captions', async () => {
    const { container } = render(
      <SavedChatImages scope={SCOPE} conversationId="c1" messageId="m1" images={[image('1', 'A fox'), image('2')]} />,
    );
    expect(screen.getAllByText('Loading saved image…')).toHaveLength(2);
    const group = await screen.findByRole('group', { name: 'Saved chat images' });
    expect([...group.querySelectorAll('figure')].map((figure) => figure.id)).toEqual([
      `message-m1-image-${'1'.repeat(64)}`,
      `message-m1-image-${'2'.repeat(64)}`,
    ]);
    expect(screen.getByRole('img', { name: 'Chat image' })).toHaveAttribute('loading', 'lazy');
    expect(container.querySelectorAll('figcaption')).toHaveLength(1);
  });

  it('shows only the unavailable line when one of three files is gone', async () => {
    const { container } = render(
      <SavedChatImages
        scope={SCOPE}
        conversationId="c1"
        messageId="m1"
        images={[image('1'), image('3'), image('2')]}
      />,
    );
    expect(await screen.findByText('A saved image is unavailable on this device.')).toHaveClass('message__image-error');
    expect(container.querySelectorAll('img')).toHaveLength(0);
  });
});

describe('local image thumbnails', () => {
  it.each([
    ['an image once the preview arrives', async () => 'data:image/png;base64,AAAA', 'img'],
    ['the unavailable line when it fails', () => Promise.reject('Image preview failed.'), 'Image unavailable: cat.png'],
  ])('shows the file name while loading, then %s', async (_case, preview, expected) => {
    let release: () => void = () => {};
    answer = () => new Promise<void>((resolve) => (release = resolve)).then(preview);
    render(<LocalImageThumbnail path="/home/me/pics/cat.png" />);
    expect(await screen.findByText('Loading image: cat.png')).toHaveAttribute('title', '/home/me/pics/cat.png');
    release();
    if (expected === 'img') {
      const shown = await screen.findByRole('img', { name: 'cat.png' });
      expect(shown).toHaveClass('chat-local-thumbnail');
      expect(shown).toHaveAttribute('src', 'data:image/png;base64,AAAA');
    } else {
      await waitFor(() => expect(screen.getByText(expected)).toBeInTheDocument());
    }
  });
});
