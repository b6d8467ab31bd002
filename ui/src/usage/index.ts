export * from './usageClient';
