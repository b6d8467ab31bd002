// The write paths of a Brivet's configuration, loaded on first use, so that a
// view that only offers a save never pulls in the settings checks.
import type * as Saves from './configurationSaves';

const saves = () => import('./configurationSaves');

export const saveAgentConfiguration: typeof Saves.saveAgentConfiguration = async (...args) =>
  (await saves()).saveAgentConfiguration(...args);
export const createBrivet: typeof Saves.createBrivet = async (...args) => (await saves()).createBrivet(...args);
export const setBrivetSettings: typeof Saves.setBrivetSettings = async (...args) =>
  (await saves()).setBrivetSettings(...args);
export const setBrivetSystemPrompt: typeof Saves.setBrivetSystemPrompt = async (...args) =>
  (await saves()).setBrivetSystemPrompt(...args);
export const setBrivetWorkflow: typeof Saves.setBrivetWorkflow = async (...args) =>
  (await saves()).setBrivetWorkflow(...args);
export const setBrivetSoul: typeof Saves.setBrivetSoul = async (...args) => (await saves()).setBrivetSoul(...args);
export const setBrivetBrain: typeof Saves.setBrivetBrain = async (...args) => (await saves()).setBrivetBrain(...args);
export const setBrivetCodingOutput: typeof Saves.setBrivetCodingOutput = async (...args) =>
  (await saves()).setBrivetCodingOutput(...args);
export const restoreBrivet: typeof Saves.restoreBrivet = async (...args) => (await saves()).restoreBrivet(...args);
