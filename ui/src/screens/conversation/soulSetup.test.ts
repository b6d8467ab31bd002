import { describe, expect, it } from 'vitest';
import { BUILT_IN_MODEL_FRAME } from '../../areas/data/catalog';
import { offersSoulSetup, setupButtonLabel, setupStep, soulSetup, soulSetupLabel } from './soulSetup';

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

const NEEDS_SOUL =
  "Set up this Brivet's model with OpenRouter before sending a message. Choose an exact, provider-qualified model ID or a mapped Soul.";

describe('the setup button under a Brivet’s message', () => {
  it.each([
    // A soul no catalog lists: chosen again only where the reply failed for want of setup.
    ['gpt-5', { status: 'failed', error: NEEDS_SOUL }, 'Choose soul'],
    ['gpt-5', { status: 'failed', error: 'Connect OpenRouter in Settings before sending a message.' }, 'Choose soul'],
    ['gpt-5', { status: 'interrupted', error: 'Reply stopped.' }, undefined],
    ['gpt-5', { status: 'failed', error: 'The coding tool returned no result.' }, undefined],
    ['gpt-5', { status: 'failed' }, undefined],
    // A catalog soul's setup stays on every failed or stopped reply.
    ['claude-sonnet-5-5', { status: 'interrupted', error: 'Reply stopped.' }, 'Set up soul / OpenRouter'],
    [
      'claude-sonnet-5-5',
      { status: 'failed', error: 'The coding tool returned no result.' },
      'Set up soul / OpenRouter',
    ],
    // A recovery's own transcript offers neither.
    ['gpt-5', { status: 'failed', error: NEEDS_SOUL, runtimeEventId: 'event-1' }, undefined],
    [
      'claude-sonnet-5-5',
      {
        status: 'failed',
        error: 'The recovery tool returned an empty or oversized result.',
        runtimeEventId: 'event-1',
      },
      undefined,
    ],
    ['claude-sonnet-5-5', { status: 'complete' }, undefined],
  ] as const)('for %s and %j: %s', (soul, message, label) => {
    expect(setupButtonLabel(message, soulSetup(soul, BUILT_IN_MODEL_FRAME.models, catalog))).toBe(label);
  });
});

describe('the next step of a failed reply’s setup', () => {
  const setupOf = (soul: string) => soulSetup(soul, BUILT_IN_MODEL_FRAME.models, catalog);
  it.each([
    // A catalog soul: the setup dialog routes it, asking for the key when it is missing.
    ['claude-sonnet-5-5', false, false, 'model'],
    ['claude-sonnet-5-5', true, false, 'model'],
    // A soul the key routes by itself: the key, and nothing after it.
    ['openai/gpt-5', false, true, 'key'],
    // A soul no key routes: the key first when it is missing, then the soul; never the key again.
    ['gpt-5', false, false, 'key, then soul'],
    ['gpt-5', true, false, 'soul'],
  ])('%s with a connected key %s and a route %s: %s', (soul, connected, routesSoul, expected) => {
    const step = setupStep(setupOf(soul), { connected, routesSoul });
    const shown = step.kind === 'key' && step.thenSoul ? 'key, then soul' : step.kind;
    expect(shown).toBe(expected);
  });
});
