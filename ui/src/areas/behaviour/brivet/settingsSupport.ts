// How a Brivet's settings reply is read and saved in a conversation turn:
// the reading refuses what model output may never change (a usage script,
// full access for a coding tool) before anything is saved, and the save goes
// through the same checked path as the settings pages, as the manager who
// asked, against the Brivet as the turn saw it.
import type { RequestTraceContext } from '../../data/journal/requestTraces';
import type { BrivetConfiguration } from '../../data/workspace/types';
import { claimsExtroversionChange, parseSettingsAction, type SettingsAction } from './settingsChat';
import type { BrivetSettings } from './settingsValidation';

/** Saves a Brivet's own settings change, checked as the settings pages check it. */
export type SettingsSave = (
  brivetId: string,
  settings: BrivetSettings,
  brivet: BrivetConfiguration,
  actorId: string,
  signal: AbortSignal,
  trace: RequestTraceContext | undefined,
) => Promise<BrivetConfiguration>;

/** Settings changes, as the settings feature reads and saves them. */
export interface SettingsSupport {
  /** The settings document of a reply; nothing when it has none; fails on an invalid one. */
  parse(text: string, brivet: BrivetConfiguration): SettingsAction | undefined;
  /** The reply claims in prose that the Brivet's extroversion was changed. */
  claimsExtroversionChange(text: string): boolean;
  save(action: SettingsAction): Promise<void>;
}

export interface SettingsTurn {
  brivet: BrivetConfiguration;
  /** The hierarchical manager whose message asked for the change. */
  actorId: string;
  signal: AbortSignal;
  trace?: RequestTraceContext;
  save: SettingsSave;
}

export function brivetSettingsSupport(turn: SettingsTurn): SettingsSupport {
  return {
    parse: parseSettingsAction,
    claimsExtroversionChange,
    async save(action) {
      await turn.save(turn.brivet.id, action.settings, turn.brivet, turn.actorId, turn.signal, turn.trace);
    },
  };
}
