// Chief-of-staff jobs and the supervisor tools in conversations.
export { chiefJobStatusMessage, isSettledJob, readChiefJob, type ChiefJob, type ChiefJobStatus } from './jobRecords';
export { subscribeChiefJobs } from './jobWatch';
export { validateSupervisorToolRequest } from './supervisorRequests';
export { SUPERVISOR_TOOL_INSTRUCTIONS } from './supervisorInstructions';
export { withChiefFallbackModel } from './fallbackModel';
