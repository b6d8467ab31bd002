import { afterEach, describe, expect, it } from 'vitest';
import { NOT_DESKTOP_MESSAGE } from '../../../native';
import { installFakeHost, type FakeHost } from '../../../native/testing/fakeHost';
import { localImagePreview } from './localImagePreview';
import { cartesiaKeyStore } from './voiceKey';

let host: FakeHost | undefined;
afterEach(() => {
  host?.remove();
  host = undefined;
});

describe('the host-dependent media calls', () => {
  it('save and forget the Cartesia key through the keyring commands in the desktop window', async () => {
    host = installFakeHost({ provider_save_key: () => null, provider_forget_key: () => null });
    const keys = cartesiaKeyStore();
    expect(keys.available).toBe(true);
    await keys.save('  sk-cartesia  ');
    await keys.forget();
    expect(host.callsOf('provider_save_key')).toEqual([{ provider: 'Cartesia', key: 'sk-cartesia' }]);
    expect(host.callsOf('provider_forget_key')).toEqual([{ provider: 'Cartesia' }]);
  });

  it('offer no key and read no local file in the browser preview', async () => {
    const keys = cartesiaKeyStore();
    expect(keys.available).toBe(false);
    await expect(keys.save('sk-cartesia')).rejects.toBe(NOT_DESKTOP_MESSAGE);
    await expect(keys.forget()).rejects.toBe(NOT_DESKTOP_MESSAGE);
    await expect(localImagePreview('/home/me/cat.png')).rejects.toBe(NOT_DESKTOP_MESSAGE);
  });
});
