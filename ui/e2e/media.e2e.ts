import { createHash } from 'node:crypto';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { mediaFileUrl } from '../src/native';
import { invokeInPage, makeHome, startApp, type App, type Home } from './harness';
import { solidPng } from './support/png';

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
    const image = solidPng(37, 21);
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
    writeFileSync(outside, solidPng(5, 5));
    expect(await showImage(app, mediaFileUrl(outside))).toBeNull();

    const saved = await invokeInPage(app.driver, 'media_save', {
      purpose: 'chat-image',
      ownerKey: 'chat:["local","w","u","c","m"]',
      dataUrl: `data:image/png;base64,${solidPng(4, 4).toString('base64')}`,
    });
    const stored = saved.value as StoredMedia;
    const beside = stored.path.replace(/[^/]+$/, 'beside.gif');
    writeFileSync(beside, solidPng(4, 4));
    expect(await showImage(app, mediaFileUrl(beside))).toBeNull();
    expect(await showImage(app, mediaFileUrl(stored.path))).toEqual({ width: 4, height: 4 });
  });
});
