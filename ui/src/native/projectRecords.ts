// The project store and the records its commands take and return, as the
// native side writes them.
import type { ProjectSource, SourceCitation, WorkingTarget } from './records/sources';

export type ProjectProvider = ProjectSource['provider'];

/** A granted folder: local (its canonical path) or on an SSH host. */
export interface ProjectDirectory {
  id: string;
  path: string;
  sshHost?: string;
}

export type LinkSource = { kind: 'url'; url: string } | { kind: 'session'; sessionId: string; file: string };

export interface SessionLink {
  id: string;
  provider: ProjectProvider;
  title: string;
  source: LinkSource;
}

export interface Project {
  id: string;
  name: string;
  /** The project's notes, which are also its brief. */
  description: string;
  directories: ProjectDirectory[];
  brivetIds: string[];
  links: SessionLink[];
  briefCitations: SourceCitation[];
}

export interface BrivetDirectories {
  directories: ProjectDirectory[];
  /** The id of the grant the Brivet works in; null: its own local workspace. */
  workingDirectory: string | null;
}

/** One scope's whole project store. */
export interface Projects {
  projects: Project[];
  brivets: Record<string, BrivetDirectories>;
}

export type DirectoryOwner = { kind: 'project'; id: string } | { kind: 'brivet'; id: string };

/** One edit of the store; the kinds that grant or import ask the user in a native dialog first. */
export type ProjectChange =
  | { kind: 'create'; name: string }
  | { kind: 'update'; projectId: string; name: string; description: string }
  | { kind: 'addDirectory'; owner: DirectoryOwner }
  | { kind: 'addRemoteDirectory'; owner: DirectoryOwner; host: string; path: string }
  | { kind: 'removeDirectory'; owner: DirectoryOwner; directoryId: string }
  | { kind: 'assignBrivet'; projectId: string; brivetId: string; assigned: boolean }
  | { kind: 'setWorkingDirectory'; brivetId: string; directoryId?: string | null }
  | { kind: 'addLink'; projectId: string; provider: ProjectProvider; title: string; url: string }
  | { kind: 'importSession'; projectId: string; provider: ProjectProvider }
  | { kind: 'removeLink'; projectId: string; linkId: string }
  | { kind: 'delete'; projectId: string };

/** A Brivet's view of one project. */
export interface ProjectContext {
  id: string;
  name: string;
  assigned: boolean;
  briefSaved: boolean;
  briefVisible: boolean;
  directoryConfigured: boolean;
  directoryGrantCount: number;
  projectDirectoryGrantCount: number;
  workingDirectoryStatus: 'ready' | 'not_selected' | 'remote_configured' | 'unavailable';
  workingDirectoryError: string | null;
  workingTarget: WorkingTarget | null;
  brief: string | null;
  briefCitations: SourceCitation[];
  linkCount: number;
  links: ProjectSource[];
}

export interface RemoteToolModel {
  id: string;
  name: string;
  tool: string;
  source: string;
}

export interface RemoteTool {
  tool: string;
  path: string;
  version: string;
  authentication: string;
  models: RemoteToolModel[];
  supportedAccess: ('read-only' | 'workspace-write' | 'full-access')[];
  unavailableReason?: string;
}

/** What a check of a folder on an SSH host found there. */
export interface RemoteWorkspaceProbe {
  host: string;
  path: string | null;
  canonicalPath: string | null;
  gitRoot: string | null;
  platform: string;
  tools: RemoteTool[];
}
