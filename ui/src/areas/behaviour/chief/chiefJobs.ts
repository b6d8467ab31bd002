// Kept for callers that read jobs from the chief area; the records live with the jobs.
export { chiefJobStatusMessage, readChiefJob, type ChiefJob, type ChiefJobStatus } from '../jobs/jobRecords';
