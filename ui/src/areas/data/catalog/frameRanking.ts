// How a frame ranks its models for one coding brain, and which model stands
// for an intelligence level on the five-step slider.
import { BRAINS, type BrainId, type Frame, type FrameModel } from './frameRecords';

/** The models a brain can drive, weakest first; ties in score go by id. */
export function rankedModels(frame: Frame, brain: BrainId): FrameModel[] {
  const provider = BRAINS.find((entry) => entry.id === brain)?.provider;
  return frame.models
    .filter((model) => provider === undefined || model.provider === provider)
    .filter((model) => brain === 'none' || model.brains.includes(brain))
    .sort((a, b) => a.score - b.score || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
}

/** The model at level 1 (weakest) to 5 (strongest) of the brain's ranking, spread evenly. */
export function intelligenceModel(frame: Frame, brain: BrainId, level: number): FrameModel | undefined {
  const ranked = rankedModels(frame, brain);
  if (ranked.length === 0) return undefined;
  const step = Math.min(5, Math.max(1, Math.round(level))) - 1;
  return ranked[Math.round(((ranked.length - 1) * step) / 4)];
}
