// The one setup request the interface may have open: connecting a provider
// key, switching a provider's frame on, routing a model or finding a coding
// harness. Callers await a yes or no. A typed key exists only in this
// request's state: it is never written anywhere and is gone when the request
// ends.
import {
  FEATHERLESS_PREFIX,
  featherlessEnableRequest,
  openRouterEnableRequest,
  setFeatherlessInstalled,
  setOpenRouterInstalled,
  type BrainId,
  type FrameModel,
} from '../../data/catalog';
import { invoke } from '../../../native';
import { hostBackend } from '../../../native/backend';
import { errorMessage } from '../../../kit/errorMessage';
import { openExternalLink } from '../../../kit/externalLinks';
import { createStore, type Store } from '../../../kit/store';
import { FEATHERLESS_KEYS_URL, isHostedProvider, modelRouting, typedKeyFailure, type SetupRequest } from './setupTexts';

/** What the setup flows cannot do outside the desktop window, as the sentence shown instead. */
interface SetupLimits {
  harness?: string;
  models?: string;
  flow?: string;
}

const setupLimits = hostBackend<SetupLimits>({
  desktop: {},
  preview: {
    harness: 'Harness detection requires the Brivet desktop app.',
    models: 'Model authentication requires the Brivet desktop app.',
    flow: 'Open this flow in the Brivet desktop app.',
  },
});

export interface ModelSetupState {
  request: SetupRequest | null;
  /** "OpenRouter", "Featherless", another vendor's name, or null until the user picks one. */
  provider: string | null;
  keyText: string;
  newKeyForm: boolean;
  status: string;
  checking: boolean;
}

const IDLE: ModelSetupState = {
  request: null,
  provider: null,
  keyText: '',
  newKeyForm: false,
  status: '',
  checking: false,
};

export class ModelSetupController {
  readonly store: Store<ModelSetupState> = createStore(IDLE);
  private answer: ((ready: boolean) => void) | undefined;
  /** Set from the moment a request is taken, so a second caller is refused even before the dialog opens. */
  private busy = false;

  /** Whether a check or connection is running; selections wait meanwhile. */
  get checking(): boolean {
    return this.store.getState().checking;
  }

  private set(change: Partial<ModelSetupState>): void {
    this.store.setState((state) => ({ ...state, ...change }));
  }

  private open(request: SetupRequest, provider: string | null, status = ''): Promise<boolean> {
    return new Promise((resolve) => {
      this.answer = resolve;
      this.store.setState({ ...IDLE, request, provider, status });
    });
  }

  private finish(ready: boolean): void {
    const answer = this.answer;
    this.answer = undefined;
    this.busy = false;
    this.store.setState(IDLE);
    answer?.(ready);
  }

  /** Whether a coding harness is installed, guiding its installation when it is not. */
  async ensureHarness(brain: BrainId): Promise<boolean> {
    if (brain === 'none') return true;
    if (this.busy) return false;
    this.busy = true;
    const request: SetupRequest = { kind: 'harness', brain };
    const unavailable = setupLimits().harness;
    if (unavailable) return this.open(request, null, unavailable);
    this.set({ checking: true });
    let installed: boolean;
    try {
      installed = await invoke('harness_installed', { harness: brain });
    } catch {
      return this.open(request, null, 'Could not check for this harness. Retry below.');
    }
    if (!installed) return this.open(request, null);
    this.finish(true);
    return true;
  }

  /** Gets a model ready to answer: key, frame switch and route. */
  ensureSoul(model: FrameModel, options: { hostedOnly?: boolean } = {}): Promise<boolean> {
    if (this.busy) return Promise.resolve(false);
    this.busy = true;
    const provider = model.id.startsWith(FEATHERLESS_PREFIX) ? 'Featherless' : options.hostedOnly ? 'OpenRouter' : null;
    const status = setupLimits().models ?? '';
    return this.open({ kind: 'model', model }, provider, status);
  }

  /** Key management only, for one provider. */
  manageSecret(provider: string): Promise<boolean> {
    if (this.busy) return Promise.resolve(false);
    this.busy = true;
    return this.open({ kind: 'keys' }, provider);
  }

  manageOpenRouter(): Promise<boolean> {
    return this.manageSecret('OpenRouter');
  }

  manageFeatherless(): Promise<boolean> {
    return this.manageSecret('Featherless');
  }

  /** Closing answers no; not while a check runs. */
  close(): void {
    if (this.store.getState().checking || !this.store.getState().request) return;
    this.finish(false);
  }

  setKeyText(keyText: string): void {
    if (this.store.getState().request) this.set({ keyText });
  }

  showNewKeyForm(): void {
    if (this.store.getState().request) this.set({ newKeyForm: true });
  }

  chooseProvider(provider: string): void {
    if (this.store.getState().request) this.set({ provider, status: '' });
  }

  /** Switches the chosen hosted provider's frame on. */
  installProviderFrame(): void {
    const { provider } = this.store.getState();
    if (provider === 'OpenRouter') setOpenRouterInstalled(true);
    if (provider === 'Featherless') setFeatherlessInstalled(true);
  }

  /** Opens the provider's page where API keys are made. */
  async openKeyPage(): Promise<void> {
    const { provider } = this.store.getState();
    if (!isHostedProvider(provider)) return;
    try {
      if (provider === 'OpenRouter') await invoke('openrouter_open_keys');
      else await openExternalLink(FEATHERLESS_KEYS_URL);
    } catch (error) {
      this.set({ status: `Could not open ${provider}: ${errorMessage(error)}` });
    }
  }

  /** Looks for the requested harness again. */
  async checkInstallation(): Promise<void> {
    const { request, checking } = this.store.getState();
    if (request?.kind !== 'harness' || checking) return;
    this.set({ checking: true, status: '' });
    try {
      if (await invoke('harness_installed', { harness: request.brain })) return this.finish(true);
      this.set({ checking: false, status: 'Harness still not found. Finish installation and check again.' });
    } catch {
      this.set({ checking: false, status: 'Could not check installation. Retry.' });
    }
  }

  /**
   * Connects with the saved key, or with the typed one. Any failure is shown
   * in the status line and the dialog stays open with what was typed.
   */
  async connect(source: 'saved' | 'typed'): Promise<void> {
    const state = this.store.getState();
    if (!state.request || state.checking) return;
    if (source === 'typed' && state.keyText.trim() === '') return;
    this.set({ checking: true, status: '' });
    try {
      const unavailable = setupLimits().flow;
      if (unavailable) throw new Error(unavailable);
      if (!state.provider) throw new Error('Choose a provider first.');
      if (isHostedProvider(state.provider)) await this.connectHosted(state.provider, source, state);
      else await this.connectVendor(state.provider, source, state.keyText);
      this.finish(true);
    } catch (error) {
      if (this.store.getState().request) this.set({ checking: false, status: errorMessage(error) });
    }
  }

  private async connectVendor(provider: string, source: 'saved' | 'typed', keyText: string): Promise<void> {
    if (source === 'saved') {
      if (!(await invoke('provider_has_key', { provider, retryAccess: true }))) {
        throw new Error('No saved key for this provider.');
      }
      return;
    }
    await invoke('provider_save_key', { provider, key: keyText });
  }

  private async connectHosted(
    provider: 'OpenRouter' | 'Featherless',
    source: 'saved' | 'typed',
    state: ModelSetupState,
  ): Promise<void> {
    const model = state.request?.kind === 'model' ? state.request.model : undefined;
    if (model) {
      const routing = modelRouting(model, provider);
      if (!routing.routable) throw new Error(routing.message);
    }
    const openRouter = provider === 'OpenRouter';
    if (source === 'saved') {
      const status = await invoke(openRouter ? 'openrouter_status' : 'featherless_status', { retryAccess: true });
      if (!status.valid) throw new Error(status.message);
    } else {
      try {
        await invoke(openRouter ? 'openrouter_save_key' : 'featherless_save_key', { key: state.keyText });
      } catch (error) {
        throw new Error(typedKeyFailure(provider, errorMessage(error)), { cause: error });
      }
      this.set({ keyText: '' });
    }
    if (model) {
      if (openRouter) await invoke('openrouter_enable_model', openRouterEnableRequest(model));
      else await invoke('featherless_enable_model', featherlessEnableRequest(model));
    }
    if (openRouter) setOpenRouterInstalled(true);
    else setFeatherlessInstalled(true);
  }

  /** Ends any open request with no, for when the dialog's host goes away. */
  dispose(): void {
    if (this.answer) this.finish(false);
  }
}
