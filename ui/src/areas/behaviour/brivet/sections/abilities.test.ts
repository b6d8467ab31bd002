import { describe, expect, it } from 'vitest';
import { brivetFixture } from '../../../data/workspace/testing/brivetFixture';
import { abilitiesOf, abilityChanges, contextMessageCount, mediaModelOptions } from './abilities';

describe('the abilities panel', () => {
  it.each([
    ['1', 1],
    ['150', 150],
    ['0', undefined],
    ['151', undefined],
    ['2.5', undefined],
    ['', undefined],
  ])('reads %j recent messages as %j', (text, count) => {
    expect(contextMessageCount(text)).toBe(count);
  });

  it('sends only what changed, and no count out of range', () => {
    const saved = abilitiesOf(brivetFixture({ extroversion: 40, imageModel: 'a/b' }));
    expect(abilityChanges(saved, { ...saved, extroversion: 41, contextMessages: '0' })).toEqual({ extroversion: 41 });
    expect(abilityChanges(saved, { ...saved, imageModel: '', contextMessages: '20' })).toEqual({
      imageModel: '',
      contextMessages: 20,
    });
  });

  it('lists "None", a saved model the catalog lacks, then the catalog', () => {
    const model = { id: 'x/y', name: 'XY', inputs: [], outputs: [], voices: [] };
    expect(mediaModelOptions([model], 'gone/z').map((option) => option.label)).toEqual([
      'None',
      'gone/z (saved)',
      'XY',
    ]);
    expect(mediaModelOptions([model], 'x/y').map((option) => option.id)).toEqual(['', 'x/y']);
  });
});
