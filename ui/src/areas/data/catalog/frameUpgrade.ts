// Copies of the previous bundled picker are still stored on devices that
// installed nothing themselves; they move to the current release on their own.
// A frame the user changed or installed is never touched.
import { hasExactKeys, isPlainObject } from '../journal/records';
import { BUILT_IN_MODEL_FRAME } from './builtInFrame';
import type { Frame } from './frameRecords';

const PREVIOUS_BUNDLED_VERSION = '1.1.0';
const FRAME_KEYS = ['id', 'name', 'version', 'researchedAt', 'models'];
const MODEL_KEYS = ['id', 'name', 'provider', 'score', 'source', 'brains'];

function isPreviousBundledRelease(frame: Frame): boolean {
  const current = BUILT_IN_MODEL_FRAME;
  const stored = frame as unknown as Record<string, unknown>;
  if (!hasExactKeys(stored, FRAME_KEYS)) return false;
  if (frame.id !== current.id || frame.name !== current.name || frame.researchedAt !== current.researchedAt) {
    return false;
  }
  if (frame.version !== PREVIOUS_BUNDLED_VERSION || frame.models.length !== current.models.length) return false;
  return frame.models.every((model, index) => {
    const expected = current.models[index];
    if (!expected || !isPlainObject(model) || !hasExactKeys(model, MODEL_KEYS)) {
      return false;
    }
    return (
      model.id === expected.id &&
      model.name === expected.name &&
      model.provider === expected.provider &&
      model.score === expected.score &&
      model.source === expected.source &&
      model.brains.length === expected.brains.length &&
      model.brains.every((brain, position) => brain === expected.brains[position])
    );
  });
}

/** The current bundled frame in place of an untouched copy of the previous one; any other frame as it is. */
export function upgradeBundledFrame(frame: Frame): Frame {
  return isPreviousBundledRelease(frame) ? BUILT_IN_MODEL_FRAME : frame;
}
