export * from './records';
export { appendChatMessage, readChatJournal, readChatPreviews, saveMessageDeletions } from './journalClient';
export {
  deleteRequestTraces,
  readRequestTraces,
  recordRequestTrace,
  subscribeRequestTraces,
  type RequestTrace,
  type RequestTraceContext,
  type TracedRequest,
} from './requestTraces';
export { appendRuntimeEvent, readRuntimeEvents, type RuntimeEventRecord, type RuntimeEventType } from './runtimeEvents';
