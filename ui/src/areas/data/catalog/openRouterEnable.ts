// What enabling a picked model on OpenRouter sends: only a verified identity
// of the same model, never a look-alike the research merely suggests.
import type { CommandArgs } from '../../../native/commands';
import type { FrameModel } from './frameRecords';
import { checkOpenRouterMapping } from './frameValidation';

export type OpenRouterEnableRequest = CommandArgs<'openrouter_enable_model'>;

export type OpenRouterReadiness = { ready: true; request: OpenRouterEnableRequest } | { ready: false; message: string };

/** The argument of `openrouter_enable_model` for a model; raises why the model cannot be enabled. */
export function openRouterEnableRequest(model: FrameModel): OpenRouterEnableRequest {
  if (model.openrouter === undefined) {
    throw new Error(
      'This picker has no verified OpenRouter ID for this model. Update it in Rodudu or restore the bundled picker. You can still use the direct provider.',
    );
  }
  const mapping = checkOpenRouterMapping(model, model.openrouter);
  switch (mapping.status) {
    case 'alternative':
      throw new Error(
        `This picker suggests ${mapping.suggestedId}, which is a different model. Choose that model separately; it will not replace this model automatically.`,
      );
    case 'unresolved':
      throw new Error(
        'This picker could not verify the same model on OpenRouter. Choose another model or use the direct provider.',
      );
    case 'resolved':
      return { model: model.id, provider: model.provider, openrouterId: mapping.id };
  }
}

/** The same decision as a value, for a view that shows why a model cannot be connected. */
export function openRouterReadiness(model: FrameModel): OpenRouterReadiness {
  try {
    return { ready: true, request: openRouterEnableRequest(model) };
  } catch (error) {
    const message = error instanceof Error ? error.message : '';
    return { ready: false, message: message || 'This model has an invalid OpenRouter mapping.' };
  }
}
