// The native job commands, typed, with their refusals as errors that carry
// the command's own sentence.
import { invoke } from '../../../native';
import type { CodingAgent, ChiefJob, ChiefJobDiagnostics } from '../../../native/nativeRecords';
import type { UsagePermit } from '../../../native/records/usage';
import type { ChatScope } from '../../data/journal/records';

export type { ChiefJob as NativeChiefJob, ChiefJobDiagnostics };

/** Who asks about a job: the owner message and the Chief of Staff it is for. */
export interface JobRequestBase {
  scope: ChatScope;
  conversationId: string;
  sourceId: string;
  chiefId: string;
}

export interface JobCalls {
  submit(
    request: JobRequestBase & { usage: UsagePermit; agent: CodingAgent; model?: string; task: string; context: string },
  ): Promise<ChiefJob>;
  list(scope: ChatScope, conversationId: string): Promise<ChiefJob[]>;
  control(
    request: JobRequestBase & { jobId: string; action: 'status' | 'cancel' | 'retry'; usage?: UsagePermit },
  ): Promise<ChiefJob>;
  diagnostics(request: JobRequestBase & { jobId: string }): Promise<ChiefJobDiagnostics>;
}

/** A native refusal arrives as its sentence; callers expect an error. */
export async function sentenceOnFailure<T>(call: Promise<T>): Promise<T> {
  try {
    return await call;
  } catch (error) {
    throw error instanceof Error ? error : new Error(String(error));
  }
}

export const nativeJobCalls: JobCalls = {
  submit: (request) => sentenceOnFailure(invoke('submit_chief_job', request)),
  list: (scope, conversationId) => sentenceOnFailure(invoke('list_chief_jobs', { scope, conversationId })),
  control: (request) => sentenceOnFailure(invoke('control_chief_job', request)),
  diagnostics: (request) => sentenceOnFailure(invoke('chief_job_diagnostics', request)),
};
