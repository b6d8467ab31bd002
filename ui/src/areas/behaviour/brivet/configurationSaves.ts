// Every write path of a Brivet's configuration, bound to the services of
// this build. Tests bind their own services through `createConfigurationSaves`.
import type { BrivetConfiguration } from '../../data/workspace/types';
import type { AgentConfigurationOptions } from './agentConfiguration';
import { saveAgentConfigurationWith } from './agentConfigurationSave';
import { restoreBrivet, setBrivetSettingsWith, singleFieldSaves } from './brivetSettingsSave';
import { DEFAULT_CONFIGURATION_SERVICES, type ConfigurationServices } from './configurationServices';

export function createConfigurationSaves(services: ConfigurationServices) {
  return {
    saveAgentConfiguration: (configuration: unknown, options?: AgentConfigurationOptions) =>
      saveAgentConfigurationWith(services, configuration, options),
    /** Creates an agent and resolves with the committed Brivet. */
    createBrivet: async (configuration: unknown, options?: AgentConfigurationOptions) =>
      (await saveAgentConfigurationWith(services, configuration, options)).brivet,
    setBrivetSettings: (
      brivetId: string,
      settings: unknown,
      expected: BrivetConfiguration | undefined,
      actorId?: string,
      signal?: AbortSignal,
      trace?: unknown,
    ) => setBrivetSettingsWith(services, brivetId, settings, expected, actorId, signal, trace),
    ...singleFieldSaves(services),
    restoreBrivet,
  };
}

export const {
  saveAgentConfiguration,
  createBrivet,
  setBrivetSettings,
  setBrivetSystemPrompt,
  setBrivetWorkflow,
  setBrivetSoul,
  setBrivetBrain,
  setBrivetCodingOutput,
} = createConfigurationSaves(DEFAULT_CONFIGURATION_SERVICES);
export { restoreBrivet };
