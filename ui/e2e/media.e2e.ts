import { createHash } from 'node:crypto';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { deflateSync } from 'node:zlib';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { mediaFileUrl } from '../src/native';
import { invokeInPage, makeHome, startApp, type App, type Home } from './harness';

function crc32(bytes: Buffer): number {
  let crc = 0xffffffff;
  for (const byte of bytes) {
    crc ^= byte;
    for (let bit = 0; bit < 8; bit++) crc = (crc >>> 1) ^ (0xedb88320 & -(crc & 1));
  }
  return (crc ^ 0xffffffff) >>> 0;
}

function chunk(type: string, data: Buffer): Buffer {
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([length, body, crc]);
}

/** A real RGB PNG of the given size, every pixel one colour. */
function png(width: number, height: number): Buffer {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8); // 8-bit RGB, no interlace
  const row = Buffer.concat([Buffer.from([0]), Buffer.alloc(width * 3, 0x7f)]);
  const pixels = Buffer.concat(Array.from({ length: height }, () => row));
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(pixels)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

/** Shows the URL in an <img> of the page; its natural size once loaded, or null when it fails. */
async function showImage(app: App, url: string): Promise<{ width: number; height: number } | null> {
  return app.driver.executeAsyncScript(
    `const [url, done] = arguments;
     const image = document.createElement('img');
     image.onload = () => done({ width: image.naturalWidth, height: image.naturalHeight });
     image.onerror = () => done(null);
     document.body.appendChild(image);
     image.src = url;`,
    url,
  );
}

interface StoredMedia {
  id: string;
  mimeType: string;
  byteLength: number;
  path: string;
}

describe('stored media', () => {
  let home: Home;
  let app: App;

  beforeAll(async () => {
    home = makeHome();
    app = await startApp(home);
  });

  afterAll(async () => {
    await app?.stop();
    home?.remove();
  });

  it('is saved from the page and shown in the window through the media scope', async () => {
    const image = png(37, 21);
    const owner = { purpose: 'avatar', ownerKey: 'profile:brivet-e2e' };
    const saved = await invokeInPage(app.driver, 'media_save', {
      ...owner,
      dataUrl: `data:image/png;base64,${image.toString('base64')}`,
    });
    expect(saved.error).toBeUndefined();
    const stored = saved.value as StoredMedia;
    const id = createHash('sha256').update(image).digest('hex');
    const ownerDirectory = createHash('sha256').update(owner.ownerKey).digest('hex');
    expect(stored).toEqual({
      id,
      mimeType: 'image/png',
      byteLength: image.length,
      path: join(home.root, 'data/app.brivet.desktop/media/avatars', ownerDirectory, `${id}.png`),
    });

    expect(await showImage(app, mediaFileUrl(stored.path))).toEqual({ width: 37, height: 21 });

    const found = await invokeInPage(app.driver, 'media_path', {
      ...owner,
      id,
      mimeType: 'image/png',
      byteLength: image.length,
    });
    expect(found.value).toEqual(stored);
  });

  it('shows nothing from outside the media directory or that is not a stored image type', async () => {
    const outside = join(home.root, 'data/app.brivet.desktop/outside.png');
    writeFileSync(outside, png(5, 5));
    expect(await showImage(app, mediaFileUrl(outside))).toBeNull();

    const saved = await invokeInPage(app.driver, 'media_save', {
      purpose: 'chat-image',
      ownerKey: 'chat:["local","w","u","c","m"]',
      dataUrl: `data:image/png;base64,${png(4, 4).toString('base64')}`,
    });
    const stored = saved.value as StoredMedia;
    const beside = stored.path.replace(/[^/]+$/, 'beside.gif');
    writeFileSync(beside, png(4, 4));
    expect(await showImage(app, mediaFileUrl(beside))).toBeNull();
    expect(await showImage(app, mediaFileUrl(stored.path))).toEqual({ width: 4, height: 4 });
  });
});
