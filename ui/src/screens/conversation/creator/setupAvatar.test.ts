import { describe, expect, it, vi } from 'vitest';
import { snapshotFixture } from '../../../areas/behaviour/cli/testing/fakeCli';
import type { AvatarPreview } from '../../../areas/data/media/profileRecord';
import { chatScope } from '../../../areas/data/workspace/scope';
import {
  avatarTitle,
  imageModelChoice,
  imageModelsWithin,
  initialAvatarPrompt,
  managedBrivet,
  savedAvatarMessage,
  skipAvatarMessage,
} from './setupAvatar';

const preview = (prompt: string) => ({ prompt, media: { id: prompt } }) as unknown as AvatarPreview;

describe('the avatar step', () => {
  it('starts from the widget’s prompt, else the latest preview’s, else a portrait of the Brivet', () => {
    const previews = [preview('first'), preview('latest')];
    expect(initialAvatarPrompt('Given', { previews }, 'Iris')).toBe('Given');
    expect(initialAvatarPrompt(undefined, { previews }, 'Iris')).toBe('latest');
    expect(initialAvatarPrompt(undefined, {}, 'Iris')).toMatch(
      /^Create a distinctive square profile avatar for Iris\./,
    );
    expect(initialAvatarPrompt(undefined, {}, undefined)).toContain('for this AI coworker.');
  });

  it('names the Brivet in its texts, with a stand-in when the name is unknown', () => {
    expect([avatarTitle('Iris'), savedAvatarMessage('Iris'), skipAvatarMessage('Iris')]).toEqual([
      'Give Iris an avatar',
      "I've saved Iris's avatar.",
      'Skip the avatar for Iris.',
    ]);
    expect([avatarTitle(undefined), savedAvatarMessage(undefined), skipAvatarMessage(undefined)]).toEqual([
      'Give your agent an avatar',
      "I've saved the agent's avatar.",
      'Skip the avatar for this agent.',
    ]);
  });

  it('keeps the chosen image model while it is listed, else takes the first', () => {
    const model = (id: string, name: string) => ({ id, name, inputs: ['text'], outputs: ['image'], voices: [] });
    const models = [model('acme/painter', 'Painter'), model('acme/sketcher', 'Sketcher')];
    expect(imageModelChoice(models, 'acme/sketcher')).toBe('acme/sketcher');
    expect(imageModelChoice(models, 'gone/model')).toBe('acme/painter');
    expect(imageModelChoice([], 'gone/model')).toBe('');
  });

  it('gives up on the image model list after the limit, with the sentence to show', async () => {
    vi.useFakeTimers();
    try {
      const waiting = imageModelsWithin(() => new Promise(() => undefined), 20_000);
      const outcome = expect(waiting).rejects.toThrow('Could not load image models. Try again.');
      await vi.advanceTimersByTimeAsync(20_000);
      await outcome;
    } finally {
      vi.useRealTimers();
    }
    await expect(imageModelsWithin(() => Promise.reject(new Error('offline')))).rejects.toThrow(
      'Could not load image models. Try again.',
    );
  });

  it('offers the step only for a Brivet the owner still manages in the same workspace', () => {
    const snapshot = snapshotFixture();
    const scope = chatScope(snapshot);
    expect(managedBrivet(snapshot, scope, 'brivet-ana')?.id).toBe('brivet-ana');
    expect(managedBrivet(snapshot, scope, 'brivet-gone')).toBeUndefined();
    expect(managedBrivet(snapshot, { ...scope, workspaceId: 'other' }, 'brivet-ana')).toBeUndefined();
    const unmanaged = snapshotFixture({ orgChart: snapshot.orgChart.filter((entry) => entry.id !== 'brivet-ana') });
    expect(managedBrivet(unmanaged, scope, 'brivet-ana')).toBeUndefined();
  });
});
