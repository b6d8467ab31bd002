// The route of a model: what to put in a request's "model" for it.
import { modelSetupHost, prepareChatModel, routesToItself } from './chatModels';
import { hostedProviderFor } from './modelIds';

export async function resolveChatRoute(model: string): Promise<string> {
  if (routesToItself(model)) return model;
  modelSetupHost().requireDesktop(
    `Open the Brivet desktop app to chat using your saved ${hostedProviderFor(model).name} key.`,
  );
  return prepareChatModel(model);
}
