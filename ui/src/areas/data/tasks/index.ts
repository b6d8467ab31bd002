export * from './taskRecords';
export * from './taskStore';
export * from './taskAssessment';
