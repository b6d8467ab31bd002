// The frame the pickers rank from: an installed frame kept on this device, or
// the bundled one. A stored frame that no longer validates is ignored rather
// than trusted.
import { readStoredJson, writeStoredJson } from '../../../kit/storage';
import { createStore, type Store } from '../../../kit/store';
import { useStore } from '../../../kit/useStore';
import { BUILT_IN_MODEL_FRAME } from './builtInFrame';
import type { Frame } from './frameRecords';
import { upgradeBundledFrame } from './frameUpgrade';
import { validateFrame } from './frameValidation';

const FRAME_KEY = 'brivet-model-picker-frame';

function storedFrame(): Frame {
  const stored = readStoredJson<unknown>(FRAME_KEY, undefined);
  if (stored === undefined) return BUILT_IN_MODEL_FRAME;
  try {
    return upgradeBundledFrame(validateFrame(stored));
  } catch {
    return BUILT_IN_MODEL_FRAME;
  }
}

let frameStore: Store<Frame> | undefined;

function store(): Store<Frame> {
  frameStore ??= createStore(storedFrame());
  return frameStore;
}

export function getModelFrameSnapshot(): Frame {
  return store().getState();
}

export function subscribeModelFrame(listener: () => void): () => void {
  return store().subscribe(listener);
}

/**
 * Installs a frame in place of the current one, or with null goes back to the
 * bundled frame. Raises the validation sentence for a frame that may not be
 * installed; the current frame then stays.
 */
export function installFrame(frame: unknown): Frame {
  if (frame === null) {
    writeStoredJson(FRAME_KEY, undefined);
    store().setState(BUILT_IN_MODEL_FRAME);
    return BUILT_IN_MODEL_FRAME;
  }
  const installed = upgradeBundledFrame(validateFrame(frame));
  writeStoredJson(FRAME_KEY, installed);
  store().setState(installed);
  return installed;
}

/** Installs the frame a local JSON file holds. */
export function installFrameFile(text: string): Frame {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    throw new Error('This file is not a JSON model-picker frame.');
  }
  return installFrame(parsed);
}

export function useModelFrame(): Frame {
  return useStore(store(), (frame) => frame);
}
