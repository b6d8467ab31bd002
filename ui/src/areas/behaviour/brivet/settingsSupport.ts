// How a Brivet's settings reply is read and saved in a conversation turn:
// the reading refuses what model output may never change (a usage script,
// full access for a coding tool) before anything is saved, and the save goes
// through the same checked path as the settings pages, as the manager who
// asked, against the Brivet as the turn saw it.
import type { SessionDependencies } from '../engine/dependencies';
import type { SettingsSupport } from '../engine/finalDecision';
import type { RequestTraceContext } from '../../data/journal/requestTraces';
import type { BrivetConfiguration } from '../../data/workspace/types';
import { claimsExtroversionChange, parseSettingsAction } from './settingsChat';

export interface SettingsTurn {
  brivet: BrivetConfiguration;
  /** The hierarchical manager whose message asked for the change. */
  actorId: string;
  signal: AbortSignal;
  trace?: RequestTraceContext;
  save: NonNullable<SessionDependencies['settings']>;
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
