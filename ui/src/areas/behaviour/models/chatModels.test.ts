import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { saveLocalSoul, setFeatherlessInstalled, setOpenRouterInstalled } from '../../data/catalog';
import { installFakeHost, type FakeHost } from '../../../native/testing/fakeHost';
import { ModelChoiceError, configuredChatModels, prepareAgentModels, prepareChatModel } from './chatModels';
import { resolveChatRoute } from './chatRoute';

const NO_ROUTE = "Set up this Brivet's model with OpenRouter before sending a message.";
const REJECTED_KEY = 'OpenRouter rejected the saved key. Reconnect OpenRouter in Settings.';

let host: FakeHost;
let routes: Record<string, string>;
beforeEach(() => {
  localStorage.clear();
  routes = { 'gpt-5': 'openai/gpt-5' };
  host = installFakeHost({
    openrouter_chat_route: ({ model }) => {
      const route = routes[model as string];
      if (route === undefined) throw NO_ROUTE;
      return route;
    },
    openrouter_enable_model: ({ model, openrouterId }) => {
      routes[model as string] = openrouterId as string;
      return openrouterId;
    },
    featherless_enable_model: ({ featherlessId }) => featherlessId,
    configured_hosted_chat_models: () => ['gpt-5', 'featherless:meta/llama', 'anthropic/claude'],
  });
});
afterEach(() => host?.remove());

describe('preparing a model’s route', () => {
  it('returns a saved route without asking the provider, and confirms it again when forced', async () => {
    expect(await prepareChatModel('gpt-5')).toBe('openai/gpt-5');
    expect(host.callsOf('openrouter_enable_model')).toEqual([]);
    await prepareChatModel('gpt-5', true);
    expect(host.callsOf('openrouter_enable_model')).toEqual([
      { model: 'gpt-5', provider: 'OpenAI', openrouterId: 'openai/gpt-5' },
    ]);
  });

  it('enables a provider-qualified id under its vendor’s provider name', async () => {
    expect(await prepareChatModel('nousresearch/hermes-4-405b')).toBe('nousresearch/hermes-4-405b');
    expect(host.callsOf('openrouter_enable_model')).toEqual([
      { model: 'nousresearch/hermes-4-405b', provider: 'Nous Research', openrouterId: 'nousresearch/hermes-4-405b' },
    ]);
  });

  it.each([
    [
      'an unqualified id nobody mapped',
      'hermes-4',
      "Set up this Brivet's model with OpenRouter before sending a message. Choose an exact, provider-qualified model ID or a mapped Soul.",
      true,
    ],
    [
      'an unregistered local soul',
      'local:0b5e3c9a-3f7e-4a53-9f4e-6a7d2b1c8e90',
      'This local model is unavailable. Choose a registered local Soul from the device’s model catalog.',
      true,
    ],
    ['another provider', 'ollama:llama3', 'Choose a registered chat model from the enabled provider catalog.', true],
    [
      'a Featherless id that is no catalog id',
      'featherless:no-slash',
      "Set up this Brivet's model with Featherless before sending a message. Enable the frame and choose a catalog model.",
      false,
    ],
  ])('refuses %s', async (_, model, sentence, modelChoice) => {
    const failure = prepareChatModel(model);
    await expect(failure).rejects.toThrow(sentence);
    expect((await failure.catch((error: unknown) => error)) instanceof ModelChoiceError).toBe(modelChoice);
  });

  it('passes on a refusal that is not a missing route', async () => {
    host.handlers.openrouter_chat_route = () => {
      throw 'Invalid saved model setup.';
    };
    await expect(prepareChatModel('gpt-5')).rejects.toThrow('Invalid saved model setup.');
  });

  it('enables nothing of a provider whose frame is switched off', async () => {
    setOpenRouterInstalled(false);
    await expect(prepareChatModel('openai/o3')).rejects.toThrow('Enable the OpenRouter frame.');
    setFeatherlessInstalled(false);
    await expect(prepareChatModel('featherless:meta/llama')).rejects.toThrow(
      'Enable the frame and choose a catalog model.',
    );
    setFeatherlessInstalled(true);
    expect(await prepareChatModel('featherless:meta/llama')).toBe('meta/llama');
    expect(host.callsOf('featherless_enable_model')).toEqual([
      { model: 'featherless:meta/llama', featherlessId: 'meta/llama' },
    ]);
  });

  it('routes coding agents and registered local souls to themselves, and hosted models only in the app', async () => {
    const local = saveLocalSoul('ollama', 'llama3', 'http://localhost:11434/v1');
    expect(await resolveChatRoute('cli:codex')).toBe('cli:codex');
    expect(await resolveChatRoute(local.id)).toBe(local.id);
    host.remove();
    await expect(resolveChatRoute('featherless:a/b')).rejects.toThrow(
      'Open the Brivet desktop app to chat using your saved Featherless key.',
    );
    expect(await configuredChatModels()).toEqual([]);
  });
});

describe('the models the device can route', () => {
  it('are the hosted models of the providers switched on, then the local souls in order', async () => {
    const first = saveLocalSoul('ollama', 'b', 'http://localhost:11434/v1');
    const second = saveLocalSoul('ollama', 'a', 'http://localhost:11434/v1');
    const locals = [first.id, second.id].sort();
    expect(await configuredChatModels()).toEqual(['gpt-5', 'featherless:meta/llama', 'anthropic/claude', ...locals]);
    setFeatherlessInstalled(false);
    expect(await configuredChatModels()).toEqual(['gpt-5', 'anthropic/claude', ...locals]);
    host.handlers.configured_hosted_chat_models = () => {
      throw 'Could not locate application storage';
    };
    expect(await configuredChatModels()).toEqual(locals);
  });
});

describe('preparing a Brivet’s models before it is saved', () => {
  it('keeps a working fallback when the soul’s key is rejected, and lists the soul as unavailable', async () => {
    host.handlers.openrouter_enable_model = ({ model, openrouterId }) => {
      if (model === 'gpt-5') throw REJECTED_KEY;
      return openrouterId;
    };
    expect(await prepareAgentModels('gpt-5', ['featherless:meta/llama'])).toEqual({
      unavailable: [{ model: 'gpt-5', reason: 'Model credentials need attention.' }],
      availableFallbacks: ['featherless:meta/llama'],
      checkedHostedModels: ['featherless:meta/llama'],
    });
  });

  it('fails at once for a soul no setup step can route', async () => {
    await expect(prepareAgentModels('hermes-4', ['anthropic/claude'])).rejects.toBeInstanceOf(ModelChoiceError);
  });

  it('draws a configured model of another provider when the soul failed and no fallback works', async () => {
    host.handlers.openrouter_enable_model = () => {
      throw REJECTED_KEY;
    };
    expect(await prepareAgentModels('gpt-5', [])).toEqual({
      unavailable: [{ model: 'gpt-5', reason: 'Model credentials need attention.' }],
      availableFallbacks: ['featherless:meta/llama'],
      checkedHostedModels: ['featherless:meta/llama'],
    });
    host.handlers.featherless_enable_model = () => {
      throw 'Featherless needs more credits before it can reply.';
    };
    await expect(prepareAgentModels('gpt-5', [])).rejects.toThrow(REJECTED_KEY);
  });
});
