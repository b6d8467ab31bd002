import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installFakeHost, type FakeHost } from '../../../native/testing/fakeHost';
import { isLocalImagePath, localImageName, resolveChatImages } from './chatImages';

const SCOPE = { workspaceId: 'w1', userId: 'u1', apiOrigin: 'local' };
const image = (digit: string, alt?: string) => ({
  media: { id: digit.repeat(64), mimeType: 'image/png' as const, byteLength: 10 },
  ...(alt ? { alt } : {}),
});

describe('a message with saved images', () => {
  let host: FakeHost;
  beforeEach(() => {
    host = installFakeHost({
      media_path: ({ id }) => {
        if (id === '3'.repeat(64)) throw 'Media storage: could not verify saved media.';
        return { id, mimeType: 'image/png', byteLength: 10, path: `/media/${id as string}.png` };
      },
    });
  });
  afterEach(() => host.remove());

  it('shows every image with its figure id and caption', async () => {
    const shown = await resolveChatImages(SCOPE, 'c1', 'm1', [image('1', 'A fox'), image('2')]);
    expect(shown).toEqual([
      {
        id: `message-m1-image-${'1'.repeat(64)}`,
        url: `brivet://media/media/${'1'.repeat(64)}.png`,
        alt: 'A fox',
        caption: 'A fox',
      },
      {
        id: `message-m1-image-${'2'.repeat(64)}`,
        url: `brivet://media/media/${'2'.repeat(64)}.png`,
        alt: 'Chat image',
        caption: undefined,
      },
    ]);
  });

  it('fails as a whole when one of three files is gone', async () => {
    await expect(resolveChatImages(SCOPE, 'c1', 'm1', [image('1'), image('3'), image('2')])).rejects.toBe(
      'Media storage: could not verify saved media.',
    );
  });
});

describe('local image files', () => {
  it.each([
    ['/home/me/Pictures/fox.png', undefined, 'fox.png'],
    ['C:\\Users\\me\\fox.webp', undefined, 'fox.webp'],
    ['/home/me/fox.png', 'A fox', 'A fox'],
    ['/', undefined, 'Attached image'],
  ])('%s with alt %j is called %j', (path, alt, name) => {
    expect(localImageName(path, alt)).toBe(name);
  });

  it('shows thumbnails for image files only', () => {
    expect(['a.PNG', 'b.jpeg', 'c.gif', 'd.webp', 'e.jpg'].every(isLocalImagePath)).toBe(true);
    expect(['a.svg', 'b.png.txt', 'c'].some(isLocalImagePath)).toBe(false);
  });
});
