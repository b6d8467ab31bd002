// The project source records as the native project tools return them.

/** One linked source, described without opening it. */
export interface ProjectSource {
  id: string;
  provider: 'codex' | 'claude' | 'opencode' | 'cursor' | 'devin' | 'other';
  title: string;
  kind: 'url' | 'session';
  state: 'not_loaded' | 'unsupported' | 'missing' | 'ready' | 'unavailable';
  reason: string | null;
  reference: string | null;
}

/** The byte range of one transcript record and the SHA-256 of its bytes. */
export interface SourceCitation {
  linkId: string;
  offset: number;
  endOffset: number;
  sha256: string;
}

export interface WorkingTarget {
  directoryId: string;
  path: string;
  sshHost?: string;
}

export interface ProjectSources {
  projectId: string;
  name: string;
  assigned: true;
  briefSaved: boolean;
  linkCount: number;
  sources: ProjectSource[];
  directoryGrantCount: number;
  projectDirectoryGrantCount: number;
  workingDirectoryStatus: 'ready' | 'not_selected' | 'remote_configured' | 'unavailable';
  workingDirectoryError: string | null;
  workingTarget: WorkingTarget | null;
}

export interface LinkedProjectSource {
  projectId: string;
  linkId: string;
  saved: true;
  read: false;
  alreadyLinked: boolean;
  source: ProjectSource;
}

export interface SourceProvenance {
  turnId: string | null;
  itemId: string | null;
  uuid: string | null;
  parentUuid: string | null;
}

export interface SourceExcerpt {
  role: 'user' | 'assistant';
  text: string;
  truncated: boolean;
  citation: SourceCitation;
  provenance: SourceProvenance | null;
}

export interface ProjectSourcePage {
  projectId: string;
  source: ProjectSource;
  revision: string;
  excerpts: SourceExcerpt[];
  nextCursor: number | null;
  done: boolean;
  scannedBytes: number;
  textOnly: true;
  historyView: 'original_transcript' | 'canonical' | 'original_rollout' | 'unavailable';
  completeHistoryProjection: boolean;
  historyNote: string | null;
}

export interface SavedProjectBrief {
  projectId: string;
  saved: true;
  brief: string;
  citations: SourceCitation[];
}

/** An SSH folder: the host alias and the folder's path on that host. */
export interface RemoteDirectoryRoot {
  host: string;
  root: string;
}
