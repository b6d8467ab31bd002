// The model-picker frame's view of one model: whether it lists the model and
// the verified OpenRouter request that enables it. No frame ships in this
// build yet, so no model is listed and every OpenRouter soul is set up by its
// own provider-qualified id.

export interface OpenRouterEnableRequest {
  model: string;
  provider: string;
  openrouterId: string;
}

export interface FrameModel {
  id: string;
  /** Fails with the frame's sentence when it has no verified OpenRouter id for the model. */
  openRouterEnableRequest(): OpenRouterEnableRequest;
}

export function frameModel(_id: string): FrameModel | undefined {
  return undefined;
}
