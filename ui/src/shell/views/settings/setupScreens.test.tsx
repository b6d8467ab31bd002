import { HeroUIProvider } from '@heroui/react';
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { BUILT_IN_MODEL_FRAME } from '../../../areas/data/catalog';
import { installFakeHost, type FakeHost } from '../../../native/testing/fakeHost';
import { SecretSettings } from './SecretSettings';
import { ModelSetupDialog } from '../../../areas/behaviour/modelSetup/ModelSetupDialog';
import { ModelSetupProvider } from '../../../areas/behaviour/modelSetup/ModelSetupProvider';
import { SoulPicker } from '../../../areas/behaviour/modelSetup/SoulPicker';

const TYPED_KEY = 'sk-or-typed-secret-4711';
const opus = BUILT_IN_MODEL_FRAME.models[0]!;
const sonnet = BUILT_IN_MODEL_FRAME.models[1]!;

let host: FakeHost;
let savedKey: string | undefined;

function json(body: unknown): Response {
  return new Response(JSON.stringify(body), { status: 200, headers: { 'Content-Type': 'application/json' } });
}

beforeEach(() => {
  localStorage.clear();
  savedKey = undefined;
  // jsdom has no layout; the source tabs only measure themselves with it.
  vi.stubGlobal(
    'ResizeObserver',
    class {
      observe() {}
      unobserve() {}
      disconnect() {}
    },
  );
  // The hosted catalog answers with one text model, so the picker's first load settles.
  vi.stubGlobal(
    'fetch',
    vi.fn(async () =>
      json({
        data: [
          {
            id: 'acme/chat-1',
            name: 'Chat One',
            architecture: { input_modalities: ['text'], output_modalities: ['text'] },
          },
        ],
      }),
    ),
  );
  host = installFakeHost({
    model_catalog_origins: () => ({
      openrouter: 'http://127.0.0.1:4010',
      featherless: 'http://127.0.0.1:4030',
      huggingFace: 'http://127.0.0.1:4020',
    }),
    featherless_models: () => ({ data: [] }),
    openrouter_status: () =>
      savedKey
        ? { has_key: true, valid: true, message: 'OpenRouter connected' }
        : { has_key: false, valid: false, message: 'Get an OpenRouter key and paste it to continue.' },
    featherless_status: () => ({ has_key: false, valid: false, message: 'No key' }),
    provider_has_key: ({ provider }) => provider === 'Anthropic',
    openrouter_save_key: ({ key }) => {
      if (key !== TYPED_KEY) throw 'OpenRouter rejected the saved key. Reconnect OpenRouter in Settings.';
      savedKey = key;
      return null;
    },
    openrouter_enable_model: ({ openrouterId }) => openrouterId,
  });
});

afterEach(() => {
  cleanup();
  host.remove();
  vi.unstubAllGlobals();
  localStorage.clear();
});

function renderWithSetup(ui: ReactNode) {
  return render(
    <HeroUIProvider>
      <ModelSetupProvider dialog={<ModelSetupDialog />}>{ui}</ModelSetupProvider>
    </HeroUIProvider>,
  );
}

const dialog = () => screen.findByRole('dialog');
const typeKey = (text: string) =>
  fireEvent.change(screen.getByLabelText('OpenRouter API key'), { target: { value: text } });

/** Every value the page keeps: what a typed key must never be found in. */
function pageStorage(): string {
  return JSON.stringify(Object.entries(localStorage));
}

describe('the settings page’s provider keys', { timeout: 20_000 }, () => {
  it('lists the frame’s providers, then the hosted ones, each once, with their key state', async () => {
    renderWithSetup(<SecretSettings />);
    const buttons = screen.getAllByRole('button', { name: / key$/ });
    const providers = [...new Set(BUILT_IN_MODEL_FRAME.models.map((model) => model.provider))];
    expect(buttons.map((button) => button.textContent)).toEqual(
      [...providers, 'OpenRouter', 'Featherless'].map((provider) => `${provider} key`),
    );
    expect(buttons.find((button) => button.textContent === 'Z.ai key')).toHaveAttribute('id', 'settings-secret-z-ai');
    expect(await screen.findByText('Key saved')).toBeInTheDocument();
    await waitFor(() =>
      expect(document.getElementById('settings-secret-openrouter-status')).toHaveTextContent('No saved key'),
    );
  });

  it('saves a typed key, shows the refusal of a bad one with the text kept, and forgets the key once closed', async () => {
    renderWithSetup(<SecretSettings />);
    fireEvent.click(document.getElementById('settings-secret-openrouter')!);
    const shown = await dialog();
    expect(within(shown).getByText('Manage OpenRouter key')).toBeInTheDocument();

    typeKey('sk-or-wrong');
    fireEvent.click(within(shown).getByRole('button', { name: 'Connect' }));
    // Said of the key just typed, in the dialog it was typed into.
    expect(await within(shown).findByRole('status')).toHaveTextContent(
      'OpenRouter rejected this key. Check it and try again.',
    );
    expect(screen.getByLabelText('OpenRouter API key')).toHaveValue('sk-or-wrong');

    typeKey(TYPED_KEY);
    fireEvent.click(within(shown).getByRole('button', { name: 'Connect' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).not.toBeInTheDocument());
    expect(host.callsOf('openrouter_save_key')).toEqual([{ key: 'sk-or-wrong' }, { key: TYPED_KEY }]);
    await waitFor(() =>
      expect(document.getElementById('settings-secret-openrouter-status')).toHaveTextContent('OpenRouter connected'),
    );
    expect(document.body.innerHTML).not.toContain(TYPED_KEY);
    expect(pageStorage()).not.toContain(TYPED_KEY);
  });
});

describe('the soul picker', { timeout: 20_000 }, () => {
  it('keeps the old soul while the chosen model’s setup is open, and reports the choice once it is routed', async () => {
    const onSelect = vi.fn();
    renderWithSetup(
      <SoulPicker id="picker" value={opus.id} models={BUILT_IN_MODEL_FRAME.models} onSelect={onSelect} />,
    );
    expect(screen.getByRole('button', { name: `Soul model: ${opus.name}` })).toBeInTheDocument();

    fireEvent.click(screen.getByRole('button', { name: `Soul model: ${opus.name}` }));
    fireEvent.click(await screen.findByRole('menuitemradio', { name: `Anthropic: ${sonnet.name}` }));
    const shown = await dialog();
    expect(within(shown).getByText('Connect this model')).toBeInTheDocument();
    expect(within(shown).getByText('OpenRouter model: anthropic/claude-sonnet-5.5')).toBeInTheDocument();
    expect(onSelect).not.toHaveBeenCalled();

    fireEvent.click(within(shown).getByRole('button', { name: 'Setup a new key' }));
    typeKey(TYPED_KEY);
    fireEvent.click(within(shown).getByRole('button', { name: 'Connect' }));
    await waitFor(() => expect(onSelect).toHaveBeenCalledWith(sonnet.id));
    expect(host.callsOf('openrouter_enable_model')).toEqual([
      { model: sonnet.id, provider: 'Anthropic', openrouterId: 'anthropic/claude-sonnet-5.5' },
    ]);
  });

  it('changes nothing when the setup dialog is closed', async () => {
    const onSelect = vi.fn();
    renderWithSetup(
      <SoulPicker id="picker" value={opus.id} models={BUILT_IN_MODEL_FRAME.models} onSelect={onSelect} />,
    );
    fireEvent.click(screen.getByRole('button', { name: `Soul model: ${opus.name}` }));
    fireEvent.click(await screen.findByRole('menuitemradio', { name: `Anthropic: ${sonnet.name}` }));
    await dialog();
    fireEvent.click(document.getElementById('model-setup-close')!);
    // The setup dialog closes; the menu's own popover may still be fading out.
    await waitFor(() => expect(document.getElementById('model-setup-modal')).toBeNull());
    expect(onSelect).not.toHaveBeenCalled();
  });

  it('registers a local server from the browse dialog and selects it', async () => {
    const onSelect = vi.fn();
    renderWithSetup(
      <SoulPicker id="picker" value={opus.id} models={BUILT_IN_MODEL_FRAME.models} onSelect={onSelect} />,
    );
    fireEvent.click(screen.getByRole('button', { name: `Soul model: ${opus.name}` }));
    fireEvent.click(await screen.findByRole('menuitemradio', { name: 'Browse all models…' }));
    const shown = await dialog();
    expect(await within(shown).findByText('Chat One')).toBeInTheDocument();

    fireEvent.click(within(shown).getByRole('button', { name: /Connect Ollama/ }));
    expect(within(shown).getByLabelText('Server base URL')).toHaveValue('http://localhost:11434/v1');
    const save = within(shown).getByRole('button', { name: 'Save and select local model' });
    expect(save).toBeDisabled();
    fireEvent.change(within(shown).getByLabelText('Model ID'), { target: { value: 'llama3.2:3b' } });
    fireEvent.click(save);

    await waitFor(() => expect(onSelect).toHaveBeenCalledTimes(1));
    const stored = JSON.parse(localStorage.getItem('brivet-custom-souls-v1')!) as { id: string }[];
    expect(stored).toMatchObject([{ kind: 'ollama', model: 'llama3.2:3b', endpoint: 'http://localhost:11434/v1' }]);
    expect(onSelect).toHaveBeenCalledWith(stored[0]!.id);
    await waitFor(() => expect(screen.queryByRole('dialog')).not.toBeInTheDocument());
  });
});
