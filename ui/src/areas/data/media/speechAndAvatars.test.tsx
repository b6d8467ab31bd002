import { act, renderHook, waitFor } from '@testing-library/react';
import { IDBFactory } from 'fake-indexeddb';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeHost, type FakeHost } from '../../../native/testing/fakeHost';

const KEY = 'brivet:profile:v1:["local","w1","u1","persephone"]';
const PNG = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAA';
const voice = { extension: 'elevenlabs', model: 'elevenlabs/turbo', voiceId: 'rachel' };

let host: FakeHost;

beforeEach(() => {
  vi.resetModules();
  globalThis.indexedDB = new IDBFactory();
  host = installFakeHost({
    brivet_voice_preview: ({ text }) => `data:audio/mpeg;base64,${btoa(String(text).slice(0, 3))}`,
    openrouter_avatar_generate: () => PNG,
    media_save: () => ({ id: 'a'.repeat(64), mimeType: 'image/png', byteLength: 18, path: '/m/a.png' }),
  });
});

afterEach(() => host?.remove());

describe('read aloud', () => {
  it('sends the first 4,000 characters of a longer reply and says so', async () => {
    const { readAloudNote, readAloudText } = await import('./voice');
    const body = '😀'.repeat(4_001);
    expect(Array.from(readAloudText(body))).toHaveLength(4_000);
    expect(readAloudText(body).endsWith('😀')).toBe(true);
    expect(readAloudNote(body)).toBe(' Reads the first 4,000 characters.');
    expect(readAloudNote('😀'.repeat(4_000))).toBe('');
  });

  it('plays the generated audio and starts afresh for another voice', async () => {
    const { useSpeech } = await import('./useSpeech');
    const { result, rerender } = renderHook(({ speaker }) => useSpeech(speaker, 'Hello there'), {
      initialProps: { speaker: voice },
    });
    expect(result.current.disabled).toBe(false);
    act(() => result.current.generate());
    expect(result.current).toMatchObject({ generating: true, disabled: true });
    await waitFor(() => expect(result.current.audioUrl).toBe(`data:audio/mpeg;base64,${btoa('Hel')}`));
    expect(host.callsOf('brivet_voice_preview')).toEqual([{ voice, text: 'Hello there' }]);

    rerender({ speaker: { ...voice, voiceId: 'adam' } });
    expect(result.current.audioUrl).toBe('');
  });

  it('shows the failure under the control and is off outside the desktop app', async () => {
    host.handlers.brivet_voice_preview = () => {
      throw 'Speech provider rejected the request (HTTP 401). Check your key, model, and voice.';
    };
    const { useSpeech } = await import('./useSpeech');
    const { result } = renderHook(() => useSpeech(voice, 'Hi'));
    act(() => result.current.generate());
    await waitFor(() =>
      expect(result.current.error).toBe(
        'Speech provider rejected the request (HTTP 401). Check your key, model, and voice.',
      ),
    );
    host.remove();
    const outside = renderHook(() => useSpeech(voice, 'Hi'));
    expect(outside.result.current.disabled).toBe(true);
  });
});

describe('avatar generation', () => {
  it('refuses an answer that is not an avatar image', async () => {
    host.handlers.openrouter_avatar_generate = () => 'data:image/gif;base64,R0lGODlh';
    const { generateAvatarImage } = await import('./avatarGeneration');
    await expect(generateAvatarImage('openai/gpt-image-2', 'a fox')).rejects.toThrow(
      'The provider returned an invalid avatar image.',
    );
  });

  it('stores a generated preview with its prompt, and prefixes a failure for the profile page', async () => {
    const { openProfileStore, readProfile } = await import('./profileStore');
    const { generateAvatarPreview } = await import('./avatarGeneration');
    await openProfileStore();
    await generateAvatarPreview(KEY, 'openai/gpt-image-2', 'a fox');
    expect(host.callsOf('openrouter_avatar_generate')).toEqual([{ model: 'openai/gpt-image-2', prompt: 'a fox' }]);
    expect(readProfile(KEY).previews).toEqual([
      {
        media: { id: 'a'.repeat(64), mimeType: 'image/png', byteLength: 18 },
        prompt: 'a fox',
        url: 'brivet://media/m/a.png',
      },
    ]);

    host.handlers.openrouter_avatar_generate = () => {
      throw 'This image model is no longer available. Refresh the model list.';
    };
    await expect(generateAvatarPreview(KEY, 'x/y', 'a fox')).rejects.toThrow(
      'Preview generation failed: This image model is no longer available. Refresh the model list.',
    );
  });

  it('needs the desktop app', async () => {
    host.remove();
    const { generateAvatarImage } = await import('./avatarGeneration');
    await expect(generateAvatarImage('x/y', 'a fox')).rejects.toThrow(
      'Avatar generation requires the Brivet desktop app.',
    );
  });
});
