// Choosing a soul: a hosted choice must be routable first (the setup dialog
// gets its key, frame switch and route ready), and until that succeeds the
// Brivet keeps its old soul. One choice at a time.
import type { FrameModel, LocalSoul } from '../../data/catalog';
import { saveLocalSoul } from '../../data/catalog';
import { errorMessage } from '../../../kit/errorMessage';
import { createStore, type Store } from '../../../kit/store';

export interface SoulSelectionState {
  selecting: boolean;
  error: string;
}

interface SetupGate {
  checking: boolean;
  ensureSoul(model: FrameModel, options?: { hostedOnly?: boolean }): Promise<boolean>;
}

export class SoulSelection {
  readonly store: Store<SoulSelectionState> = createStore<SoulSelectionState>({ selecting: false, error: '' });

  /**
   * Selects a catalog choice once its setup succeeds; reports whether the soul
   * changed. Refused while another choice or a setup check is running.
   */
  async selectModel(model: FrameModel, setup: SetupGate, onSelect: (id: string) => void): Promise<boolean> {
    if (this.store.getState().selecting || setup.checking) return false;
    this.store.setState({ selecting: true, error: '' });
    try {
      const ready = await setup.ensureSoul(model, { hostedOnly: true });
      if (ready) onSelect(model.id);
      this.store.setState({ selecting: false, error: '' });
      return ready;
    } catch (error) {
      this.store.setState({ selecting: false, error: errorMessage(error) });
      return false;
    }
  }

  selectLocal(soul: LocalSoul, onSelect: (id: string) => void): boolean {
    if (this.store.getState().selecting) return false;
    onSelect(soul.id);
    return true;
  }

  /** Registers a local server from the custom-server form and selects it. */
  saveAndSelectLocal(runtime: string, modelId: string, endpoint: string, onSelect: (id: string) => void): boolean {
    if (this.store.getState().selecting || modelId.trim() === '') return false;
    try {
      const soul = saveLocalSoul(runtime, modelId, endpoint);
      this.store.setState({ selecting: false, error: '' });
      onSelect(soul.id);
      return true;
    } catch (error) {
      this.store.setState({ selecting: false, error: errorMessage(error) });
      return false;
    }
  }
}
