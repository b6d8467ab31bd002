// The supervisor tool requests a Chief of Staff may make, checked before
// anything runs. The organization tools are the workspace's own and are
// checked there.
import {
  isOrganizationToolRequest,
  validateOrganizationToolRequest,
  type OrganizationToolRequest,
} from '../../data/workspace/orgchart/organizationTool';

export const SUPERVISOR_TOOL_FIELDS = {
  context: [],
  diagnose_report: ['brivetId', 'projectId'],
  assign_report: ['brivetId', 'projectId'],
  link_project_source: ['projectId', 'provider', 'title', 'url'],
  start_code: ['task'],
  job_status: ['jobId'],
  job_cancel: ['jobId'],
  job_retry: ['jobId'],
  job_logs: ['jobId'],
} as const satisfies Record<string, readonly string[]>;

export type SupervisorToolName = keyof typeof SUPERVISOR_TOOL_FIELDS;

export const SESSION_PROVIDERS = ['codex', 'claude', 'opencode', 'cursor', 'devin', 'other'] as const;

/** A checked request of one of the tools above; every field a string. */
export type SupervisorToolRequest = { tool: SupervisorToolName } & Record<string, string>;

const FIELD_LIMITS: Record<string, number> = { task: 6_000, url: 8_192 };
const DEFAULT_LIMIT = 256;
const JOB_ID = /^[0-9a-f]{20}$/;

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function isSupervisorTool(tool: unknown): tool is SupervisorToolName {
  return typeof tool === 'string' && Object.hasOwn(SUPERVISOR_TOOL_FIELDS, tool);
}

/** The request as given, or the sentence that says what is wrong with it. */
export function validateSupervisorToolRequest(request: unknown): SupervisorToolRequest | OrganizationToolRequest {
  if (!isObject(request)) throw new Error('Invalid supervisor tool request.');
  if (isOrganizationToolRequest(request)) return validateOrganizationToolRequest(request);
  const { tool } = request;
  if (!isSupervisorTool(tool)) throw new Error('Unknown supervisor tool or argument.');
  const fields: readonly string[] = SUPERVISOR_TOOL_FIELDS[tool];
  if (Object.keys(request).some((key) => key !== 'tool' && !fields.includes(key))) {
    throw new Error('Unknown supervisor tool or argument.');
  }
  for (const field of fields) {
    const value = request[field];
    if (value === undefined && tool === 'diagnose_report' && field === 'projectId') continue;
    if (typeof value !== 'string' || value.trim() === '' || value.length > (FIELD_LIMITS[field] ?? DEFAULT_LIMIT)) {
      throw new Error('Missing or oversized supervisor tool argument.');
    }
  }
  if (fields.includes('jobId') && !JOB_ID.test(request.jobId as string)) {
    throw new Error('Invalid supervisor job reference.');
  }
  if (tool === 'link_project_source' && !(SESSION_PROVIDERS as readonly unknown[]).includes(request.provider)) {
    throw new Error('Unknown project session provider.');
  }
  return request as SupervisorToolRequest;
}

export function isOrganizationRequest(
  request: SupervisorToolRequest | OrganizationToolRequest,
): request is OrganizationToolRequest {
  return isOrganizationToolRequest(request);
}
