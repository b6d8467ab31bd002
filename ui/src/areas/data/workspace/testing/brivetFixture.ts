import type { BrivetConfiguration } from '../types';

/** A Brivet record with plain defaults and the given settings laid over them. */
export function brivetFixture(settings: Record<string, unknown>): BrivetConfiguration {
  return {
    id: 'brivet-test',
    kind: 'brivet',
    displayName: 'Test',
    handle: 'test',
    presence: 'online',
    title: 'Tester',
    brain: 'none',
    soul: 'openai/gpt-5',
    autonomy: 'suggest',
    canPassThroughBrainResults: false,
    systemPrompt: '',
    ...settings,
  };
}
