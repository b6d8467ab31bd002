import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { featherlessSoul, type FrameModel, type LocalSoul } from '../../data/catalog';
import { hostedSoul } from '../../data/catalog/hostedSouls';
import { installFakeHost, type FakeHost } from '../../../native/testing/fakeHost';
import { ModelSetupController } from './modelSetup';
import { editDraft, initialDraft, reconcileDraft, type SettingDraft } from '../../../kit/settingDraft';
import {
  BROWSE_OPTION,
  providerFilter,
  soulAccessibleName,
  soulDialogView,
  soulDisplayValue,
  soulDropdownOptions,
  soulDropdownPick,
} from './soulPicker';
import { SoulSelection } from './soulSelection';
import { useSettingDraft } from '../../../kit/useSettingDraft';

const local: LocalSoul = {
  id: 'local:0b4f9c61-6a8e-4c52-9a57-2b7d3c1e5f00',
  kind: 'ollama',
  model: 'llama3.2:3b',
  endpoint: 'http://localhost:11434/v1',
};
const hosted = (count: number) =>
  Array.from({ length: count }, (_, index) => hostedSoul(`vendor${index % 3}/model-${index}`, `Model ${index}`));
const writer = featherlessSoul('featherless:acme/writer')!;

describe('naming the current soul', () => {
  it.each([
    ['featherless:acme/unlisted', 'Featherless · acme/unlisted'],
    ['featherless:acme/writer', 'Featherless · writer'],
    ['vendor1/model-1', 'Model 1'],
    [local.id, 'ollama · llama3.2:3b'],
    ['gone/model', 'gone/model'],
    ['', ''],
  ])('%j reads %j', (value, shown) => {
    expect(soulDisplayValue(value, [...hosted(3), writer], [local])).toBe(shown);
  });

  it('gives the control an accessible name even without a value', () => {
    expect(soulAccessibleName('Soul model', '')).toBe('Soul model: Choose a model');
    expect(soulAccessibleName('Soul model', 'Model 1')).toBe('Soul model: Model 1');
  });
});

describe('the dropdown', () => {
  it('offers browsing, at most 60 choices plus the current one, and every local soul', () => {
    const choices = [...hosted(70), writer];
    const options = soulDropdownOptions(choices, 'vendor2/model-65', [local]);
    expect(options).toHaveLength(1 + 60 + 1 + 1);
    expect(options[0]).toEqual({ id: BROWSE_OPTION, label: 'Browse all models…' });
    expect(options[1]).toEqual({ id: 'vendor0/model-0', label: 'vendor0: Model 0' });
    expect(options.at(-2)).toEqual({ id: 'vendor2/model-65', label: 'vendor2: Model 65' });
    expect(options.at(-1)).toEqual({ id: local.id, label: 'ollama · llama3.2:3b' });
    expect(soulDropdownOptions([writer], '', [])[1]!.label).toBe('Featherless · acme: writer');
  });

  it('names a choice’s provider once, also when the catalog name leads with it', () => {
    const labels = soulDropdownOptions(
      [
        hostedSoul('openai/gpt-5', 'OpenAI: GPT-5'),
        hostedSoul('nousresearch/hermes-4', 'Nous: Hermes 4'),
        hosted(1)[0]!,
      ],
      '',
      [],
    ).map((option) => option.label);
    expect(labels.slice(1)).toEqual(['OpenAI: GPT-5', 'Nous: Hermes 4', 'vendor0: Model 0']);
  });

  it('browses, selects a choice or a local soul, and ignores the current value and unknown ids', () => {
    const choices = [writer];
    expect(soulDropdownPick(BROWSE_OPTION, writer.id, choices, [local])).toEqual({ kind: 'browse' });
    expect(soulDropdownPick(local.id, writer.id, choices, [local])).toEqual({ kind: 'local', soul: local });
    expect(soulDropdownPick(writer.id, '', choices, [local])).toEqual({ kind: 'model', model: writer });
    expect(soulDropdownPick(writer.id, writer.id, choices, [local])).toBeUndefined();
    expect(soulDropdownPick('gone/model', '', choices, [local])).toBeUndefined();
  });
});

describe('the browse dialog', () => {
  const choices = [...hosted(250), writer];
  const view = (source: 'openrouter' | 'featherless', filter: string, query: string, pageSize = 100) =>
    soulDialogView({
      source,
      choices,
      locals: [local],
      filter: providerFilter(filter),
      query,
      pageSize,
      loading: false,
    });

  it('pages the OpenRouter choices and the local souls', () => {
    const first = view('openrouter', 'all', '');
    expect(first.total).toBe(251);
    expect(first.results).toHaveLength(100);
    expect(first.moreLabel).toBe('Show more models (100 of 251)');
    expect(first.countLine).toBe('251 matching models');
    expect(first.providers.map((option) => option.label)).toEqual([
      'All providers',
      'vendor0 (84)',
      'vendor1 (83)',
      'vendor2 (83)',
      'Custom local models (1)',
    ]);
    const last = view('openrouter', 'all', '', 300);
    expect(last.moreLabel).toBeUndefined();
    expect(last.results.at(-1)).toEqual({ kind: 'local', soul: local });
  });

  it('narrows by provider, local models and search words', () => {
    expect(view('openrouter', 'provider:vendor1', 'model 1').results.map((result) => result.kind)).not.toContain(
      'local',
    );
    expect(view('openrouter', 'local', '').results).toEqual([{ kind: 'local', soul: local }]);
    expect(view('openrouter', 'all', 'model 249').countLine).toBe('1 matching model');
    const none = view('featherless', 'all', 'nothing like it');
    expect(none.emptyMessage).toBe(
      'No models match this provider and search. Clear the filters or refresh the catalog. Your saved model is unchanged.',
    );
    expect(view('featherless', 'all', '').results).toEqual([{ kind: 'model', model: writer }]);
    expect(view('featherless', 'all', '').providers.map((option) => option.label)).toEqual([
      'All providers',
      'acme (1)',
    ]);
  });
});

describe('selecting a soul', () => {
  let host: FakeHost;
  beforeEach(() => {
    localStorage.clear();
    host = installFakeHost({
      openrouter_status: () => ({
        has_key: false,
        valid: false,
        message: 'Get an OpenRouter key and paste it to continue.',
      }),
      openrouter_save_key: () => null,
      openrouter_enable_model: ({ openrouterId }) => openrouterId,
    });
  });
  afterEach(() => {
    host.remove();
    localStorage.clear();
  });

  it('keeps the old soul until the setup of a hosted choice succeeds', async () => {
    const setup = new ModelSetupController();
    const selection = new SoulSelection();
    const onSelect = vi.fn();
    const model: FrameModel = hostedSoul('moonshotai/kimi-k3', 'Kimi K3');

    const choosing = selection.selectModel(model, setup, onSelect);
    expect(setup.store.getState()).toMatchObject({ request: { kind: 'model', model }, provider: 'OpenRouter' });
    expect(await selection.selectModel(hostedSoul('a/b', 'B'), setup, onSelect)).toBe(false);
    await setup.connect('saved');
    expect(setup.store.getState().status).toBe('Get an OpenRouter key and paste it to continue.');
    expect(onSelect).not.toHaveBeenCalled();

    setup.setKeyText('sk-or-new');
    await setup.connect('typed');
    expect(await choosing).toBe(true);
    expect(onSelect).toHaveBeenCalledWith('moonshotai/kimi-k3');
    expect(host.callsOf('openrouter_enable_model')).toEqual([
      { model: 'moonshotai/kimi-k3', provider: 'Moonshot', openrouterId: 'moonshotai/kimi-k3' },
    ]);
  });

  it('changes nothing when the setup is closed', async () => {
    const setup = new ModelSetupController();
    const onSelect = vi.fn();
    const choosing = new SoulSelection().selectModel(hostedSoul('a/b', 'B'), setup, onSelect);
    setup.close();
    expect(await choosing).toBe(false);
    expect(onSelect).not.toHaveBeenCalled();
  });

  it('registers and selects a local server, or shows why it cannot', () => {
    const selection = new SoulSelection();
    const onSelect = vi.fn();
    expect(selection.saveAndSelectLocal('ollama', 'llama3.2:3b', 'http://example.com:11434/v1', onSelect)).toBe(false);
    expect(selection.store.getState().error).toBe('Use a local server URL, such as http://localhost:11434/v1.');
    expect(selection.saveAndSelectLocal('transformers', 'Qwen/Qwen3-0.6B', 'http://localhost:8000/v1', onSelect)).toBe(
      true,
    );
    expect(onSelect).toHaveBeenCalledWith(expect.stringMatching(/^local:/));
    expect(selection.store.getState().error).toBe('');
  });
});

describe('setting drafts', () => {
  type Step = ['saved', string, boolean] | ['edit', string];
  function run(steps: Step[]): SettingDraft<string> {
    let draft = initialDraft('a', false, 'a');
    for (const step of steps) {
      draft = step[0] === 'edit' ? editDraft(draft, step[1]) : reconcileDraft(draft, step[1], step[2]);
    }
    return draft;
  }

  it.each<[string, Step[], string, boolean]>([
    ['follows the saved value while untouched', [['saved', 'b', false]], 'b', false],
    [
      'keeps an edit when the saved value changes elsewhere',
      [
        ['edit', 'x'],
        ['saved', 'b', false],
      ],
      'x',
      true,
    ],
    [
      'takes the saved value when its own save lands',
      [
        ['edit', 'x'],
        ['saved', 'a', true],
        ['saved', 'x', false],
      ],
      'x',
      false,
    ],
    [
      'keeps an edit typed while a save was running',
      [
        ['edit', 'x'],
        ['saved', 'a', true],
        ['edit', 'y'],
        ['saved', 'x', false],
      ],
      'y',
      true,
    ],
    [
      'loses the edited mark once back at the saved value',
      [
        ['edit', 'x'],
        ['edit', 'a'],
        ['saved', 'a', false],
      ],
      'a',
      false,
    ],
    [
      'keeps the edited mark at the saved value while saving',
      [
        ['edit', 'x'],
        ['edit', 'a'],
        ['saved', 'a', true],
      ],
      'a',
      true,
    ],
  ])('%s', (_case, steps, value, edited) => {
    expect(run(steps)).toMatchObject({ value, edited });
  });

  it('applies an updater to the current draft', () => {
    const draft = editDraft(initialDraft(['a'], false, ['a']), (list) => [...list, 'b']);
    expect(draft).toMatchObject({ value: ['a', 'b'], edited: true });
  });
});

describe('useSettingDraft', () => {
  it('follows the saved value in a component until the user edits it', () => {
    const { result, rerender } = renderHook(({ saved, saving }) => useSettingDraft(saved, saving), {
      initialProps: { saved: 'a', saving: false },
    });
    rerender({ saved: 'b', saving: false });
    expect(result.current[0]).toBe('b');
    act(() => result.current[1]((value) => `${value}!`));
    rerender({ saved: 'c', saving: false });
    expect(result.current[0]).toBe('b!');
  });
});
