import { describe, expect, it } from 'vitest';
import { BUILT_IN_MODEL_FRAME } from '../catalog';
import { offersSoulSetup, soulSetup, soulSetupLabel } from './soulSetup';

const catalog = { hosted: [], featherless: { models: [], loading: false, loaded: true, error: null } };

describe('the way from a failed reply to a soul that works', () => {
  it.each([
    // A frame model: its key setup routes it.
    ['claude-sonnet-5-5', 'Set up soul / OpenRouter'],
    // A Featherless id: the Featherless setup.
    ['featherless:org/model-7b', 'Set up soul / Featherless'],
    // A hosted soul no catalog lists (the seed's "gpt-5"): a key cannot route it, the Brivet's page can.
    ['gpt-5', 'Choose soul'],
    ['openai/gpt-5', 'Choose soul'],
  ])('offers %s the button "%s"', (soul, label) => {
    const setup = soulSetup(soul, BUILT_IN_MODEL_FRAME.models, catalog);
    expect(offersSoulSetup(soul, setup)).toBe(true);
    expect(soulSetupLabel(setup)).toBe(label);
  });

  it.each(['cli:claude', 'local:4f1c2d3e-0000-4000-8000-000000000000', ''])(
    'offers nothing for %j, which no hosted setup serves',
    (soul) => {
      expect(offersSoulSetup(soul, soulSetup(soul, BUILT_IN_MODEL_FRAME.models, catalog))).toBe(false);
    },
  );
});
