// What the setup dialog says about a request: its title, the harness guides
// and where a model would be routed, all decided without React.
import { featherlessEnableRequest, openRouterReadiness, type FrameModel } from '../../data/catalog';

export type HarnessId = 'codex' | 'claude' | 'opencode' | 'cline';

export interface HarnessGuide {
  name: string;
  instruction: string;
  guideUrl: string;
}

export const HARNESS_GUIDES: Readonly<Record<HarnessId, HarnessGuide>> = {
  codex: {
    name: 'Codex',
    instruction: 'npm install -g @openai/codex',
    guideUrl: 'https://github.com/openai/codex#quickstart',
  },
  claude: {
    name: 'Claude Code',
    instruction: 'Follow the Claude Code installation guide, then run claude to sign in.',
    guideUrl: 'https://docs.anthropic.com/en/docs/claude-code/setup',
  },
  opencode: {
    name: 'OpenCode',
    instruction: 'npm install -g opencode-ai',
    guideUrl: 'https://opencode.ai/docs/',
  },
  cline: {
    name: 'Cline',
    instruction: 'Follow the Cline CLI installation guide, then sign in.',
    guideUrl: 'https://docs.cline.bot/',
  },
};

/** The Featherless page where API keys are made. */
export const FEATHERLESS_KEYS_URL = 'https://featherless.ai/account/api-keys';

export type SetupRequest =
  { kind: 'harness'; brain: HarnessId } | { kind: 'model'; model: FrameModel } | { kind: 'keys' };

export function isHostedProvider(provider: string | null): provider is 'OpenRouter' | 'Featherless' {
  return provider === 'OpenRouter' || provider === 'Featherless';
}

/**
 * The sentence for a key typed into the dialog that could not be connected.
 * The service's refusal speaks of "the saved key" and sends the person to
 * Settings; here it is the key just typed, to be mended in this field.
 */
export function typedKeyFailure(provider: 'OpenRouter' | 'Featherless', sentence: string): string {
  return sentence === `${provider} rejected the saved key. Reconnect ${provider} in Settings.`
    ? `${provider} rejected this key. Check it and try again.`
    : sentence;
}

export function setupTitle(request: SetupRequest, provider: string | null): string {
  switch (request.kind) {
    case 'harness':
      return `Install ${HARNESS_GUIDES[request.brain].name}`;
    case 'model':
      return 'Connect this model';
    case 'keys':
      return `Manage ${provider ?? ''} key`;
  }
}

export type ModelRouting = { routable: true; line: string } | { routable: false; message: string };

/** Where a model would be connected through a hosted provider, or why it cannot be. */
export function modelRouting(model: FrameModel, provider: 'OpenRouter' | 'Featherless'): ModelRouting {
  if (provider === 'OpenRouter') {
    const readiness = openRouterReadiness(model);
    return readiness.ready
      ? { routable: true, line: `OpenRouter model: ${readiness.request.openrouterId}` }
      : { routable: false, message: readiness.message };
  }
  try {
    return { routable: true, line: `Featherless model: ${featherlessEnableRequest(model).featherlessId}` };
  } catch (error) {
    const message = error instanceof Error ? error.message : '';
    return { routable: false, message: message || 'Invalid Featherless model.' };
  }
}

/** The providers a model without one may be connected through: its own vendor for a frame model, and OpenRouter. */
export function offeredProviders(model: FrameModel): string[] {
  const own = model.id.includes('/') ? [] : [model.provider];
  return [...own.filter((provider) => provider !== 'OpenRouter'), 'OpenRouter'];
}

/** The label of a provider's button when the user picks one. */
export function providerChoiceLabel(provider: string): string {
  return provider === 'OpenRouter' ? 'OpenRouter setup' : `${provider} key`;
}
