// What a turn tells a Brivet about its coding tools and capabilities: the
// runners it may call, its tool models and the folder its tools work in, each
// loaded for this turn so the prompt names only what can run now.
import {
  capabilityBindings,
  capabilityInstructions,
  supportedBrain,
  type CapabilityRunner,
} from '../coding/brivetBrain';
import {
  codingToolBindings,
  codingToolInstructions,
  type CodingToolModel,
  type ToolWorkspace,
} from '../coding/codingToolModels';
import { configuredCodingTools } from '../coding/codingTools';
import type { CapabilityRequest } from '../coding/codingToolRequests';
import { errorSentence } from '../../../kit/errorSentence';
import { raceSignal, throwIfAborted } from '../../../kit/stopping';
import type { SuppliedTexts } from './instructionValues';
import type { RunningTurn } from './runningTurn';

/** The capability runners of the turn: the dependency's, and the configured brain when it can run. */
function capabilityRunners(turn: RunningTurn): Partial<Record<string, CapabilityRunner>> {
  if (turn.discussionDelivery) return {};
  const { capabilities, brain } = turn.dependencies;
  const runners: Partial<Record<string, CapabilityRunner>> = {};
  for (const [slot, runner] of Object.entries(capabilities ?? {})) {
    runners[slot] = (_context, _brivet, request, signal) =>
      runner(turn.context, turn.brivet, request as CapabilityRequest, signal);
  }
  if (!runners.brain && brain && supportedBrain(turn.brivet)) {
    runners.brain = (_context, _brivet, request, signal) =>
      brain(turn.context, turn.brivet, (request as { prompt: string }).prompt, signal);
  }
  return runners;
}

/** The catalog of the Brivet's tool models; a failure leaves it empty and names why. */
async function toolCatalog(turn: RunningTurn): Promise<{ models: CodingToolModel[]; error?: string }> {
  const { toolModels } = turn.dependencies;
  if (!toolModels || configuredCodingTools(turn.brivet).length === 0) return { models: [] };
  try {
    return { models: await raceSignal(toolModels(turn.context, turn.brivet), turn.signal) };
  } catch (error) {
    throwIfAborted(turn.signal);
    return { models: [], error: errorSentence(error) };
  }
}

async function workingTarget(turn: RunningTurn): Promise<ToolWorkspace> {
  const { toolWorkspace } = turn.dependencies;
  if (!toolWorkspace) return undefined;
  try {
    return (await raceSignal(toolWorkspace(turn.context, turn.brivet), turn.signal)) as ToolWorkspace;
  } catch (error) {
    throwIfAborted(turn.signal);
    return { error: errorSentence(error) };
  }
}

/**
 * The capability and coding-tool texts of the turn's runtime prompt. A session
 * without tool, brain or capability dependencies describes none.
 */
export async function turnToolTexts(
  turn: RunningTurn,
): Promise<Pick<SuppliedTexts, 'capability' | 'tool' | 'toolCatalogError'>> {
  const { dependencies, brivet } = turn;
  const texts: Pick<SuppliedTexts, 'capability' | 'tool' | 'toolCatalogError'> = {};
  if (dependencies.tool || dependencies.brain || dependencies.capabilities) {
    // With coding tools the brain is asked through them, so it is not offered twice.
    const bindings = capabilityBindings(brivet, capabilityRunners(turn)).filter(
      (binding) => !(dependencies.tool && binding.capability === 'brain'),
    );
    texts.capability = capabilityInstructions(bindings);
  }
  if (!dependencies.tool) return texts;
  const useTools = !turn.discussionDelivery;
  const catalog = useTools ? await toolCatalog(turn) : { models: [] };
  throwIfAborted(turn.signal);
  const bindings = useTools ? codingToolBindings(brivet, catalog.models) : [];
  const workspace = bindings.length > 0 ? await workingTarget(turn) : undefined;
  throwIfAborted(turn.signal);
  texts.tool = codingToolInstructions(bindings, workspace);
  if (catalog.error !== undefined) texts.toolCatalogError = catalog.error;
  return texts;
}
