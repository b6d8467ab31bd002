export {
  brivetVersionHistory,
  knownRevision,
  readGitStatus,
  restoreBrivetVersion,
  saveBrivetVersion,
  syncBrivetVersions,
  versionStoreHoldsBrivets,
  type BrivetVersion,
  type GitStatus,
  type VersionRecord,
} from './versionClient';
export { GIT_DOWNLOAD_URL, GitRequiredNotice, type GitRequiredNoticeProps } from './GitRequiredNotice';
