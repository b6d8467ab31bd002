import { HeroUIProvider } from '@heroui/react';
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ModelSetupDialog, ModelSetupProvider } from '../../areas/behaviour/modelSetup';
import { installFakeHost, type FakeHost } from '../../native/testing/fakeHost';
import { BUILT_IN_MODEL_FRAME } from '../../areas/data/catalog/builtInFrame';
import { FrameSettingsPage } from './FrameSettingsPage';
import { FramesStorePage } from './FramesStorePage';
import { getModelFrameSnapshot, installFrame } from '../../areas/data/catalog/frameStore';

let host: FakeHost;

beforeEach(() => {
  // jsdom lays nothing out, so it cannot scroll.
  Element.prototype.scrollIntoView = vi.fn();
  localStorage.clear();
  installFrame(null);
  host = installFakeHost({
    openrouter_status: () => ({ has_key: true, valid: true, message: 'OpenRouter connected' }),
    featherless_status: () => ({ has_key: false, valid: false, message: 'No key' }),
    featherless_forget_key: () => null,
  });
});

afterEach(() => {
  cleanup();
  host.remove();
  installFrame(null);
  localStorage.clear();
});

function renderFrames() {
  return render(
    <HeroUIProvider>
      <ModelSetupProvider dialog={<ModelSetupDialog />}>
        <FramesStorePage />
        <FrameSettingsPage />
      </ModelSetupProvider>
    </HeroUIProvider>,
  );
}

const store = () => within(document.getElementById('frames-store')!);
const section = (id: string) => within(document.getElementById(`frame-settings-${id}`)!);

describe('the frames view', { timeout: 20_000 }, () => {
  it('narrows the store by its search, keeps the search, and focuses a chosen frame’s section', async () => {
    renderFrames();
    expect(store().getByText('3 frames')).toBeInTheDocument();
    fireEvent.change(store().getByLabelText('Search frames'), { target: { value: 'open source' } });
    expect(store().getByText('1 frames')).toBeInTheDocument();
    expect(JSON.parse(localStorage.getItem('brivet-frames:query')!)).toBe('open source');
    fireEvent.change(store().getByLabelText('Search frames'), { target: { value: 'zzz' } });
    expect(store().getByText('No frames match “zzz”. Try another search.')).toBeInTheDocument();

    fireEvent.change(store().getByLabelText('Search frames'), { target: { value: '' } });
    fireEvent.click(document.getElementById('frames-store-featherless')!);
    await waitFor(() => expect(document.activeElement).toBe(document.getElementById('frame-settings-featherless')));
  });

  it('installs a local picker file, refuses a broken one with its reason, and restores the bundled one', async () => {
    renderFrames();
    const input = document.getElementById('frame-file-input') as HTMLInputElement;
    const choose = (text: string) =>
      fireEvent.change(input, {
        // jsdom's files cannot read themselves; the window's can.
        target: { files: [Object.assign(new File([text], 'picker.json'), { text: async () => text })] },
      });

    const replacement = { ...structuredClone(BUILT_IN_MODEL_FRAME), name: 'Team Picker', version: '9.0.0' };
    choose(JSON.stringify(replacement));
    expect(
      await screen.findByText('Local model-picker frame installed without store review. Previous access replaced.'),
    ).toBeInTheDocument();
    expect(getModelFrameSnapshot().name).toBe('Team Picker');
    expect(store().getByText('Brivet · v9.0.0')).toBeInTheDocument();

    choose(JSON.stringify({ ...replacement, models: [] }));
    expect(
      await screen.findByText('A frame needs an id, name, version, research date, and ranked models.'),
    ).toBeInTheDocument();
    expect(getModelFrameSnapshot().name).toBe('Team Picker');

    fireEvent.click(screen.getByRole('button', { name: 'Restore bundled frame' }));
    expect(screen.getByText('Bundled model picker restored.')).toBeInTheDocument();
    expect(getModelFrameSnapshot().name).toBe(BUILT_IN_MODEL_FRAME.name);
  });

  it('switches a provider frame and forgets its key, reading the key state again', async () => {
    renderFrames();
    const featherless = section('featherless');
    expect(featherless.getByText('Installed by default · v1.0.0')).toBeInTheDocument();
    fireEvent.click(featherless.getByRole('button', { name: 'Remove Frame' }));
    expect(
      featherless.getByText('Featherless Frame removed. Saved credentials remain until you forget the key.'),
    ).toBeInTheDocument();
    expect(featherless.getByText('Not installed · v1.0.0')).toBeInTheDocument();
    expect(store().getByText('Available locally')).toBeInTheDocument();

    await waitFor(() => expect(host.callsOf('featherless_status')).toHaveLength(1));
    fireEvent.click(featherless.getByRole('button', { name: 'Forget saved key' }));
    expect(
      await featherless.findByText(
        'Saved Featherless key removed. A FEATHERLESS_API_KEY environment variable, if configured, remains available.',
      ),
    ).toBeInTheDocument();
    await waitFor(() => expect(host.callsOf('featherless_status')).toHaveLength(2));
    expect(host.callsOf('featherless_forget_key')).toHaveLength(1);
  });
});
