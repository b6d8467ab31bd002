// The workspace document kept in local storage, and the snapshot derived
// from it that every other area reads.

import type { BrivetConfiguration, Presence } from '../../../native/records/workspace';

export type { BrivetConfiguration, Presence };

export interface Participant {
  id: string;
  kind: 'human';
  displayName: string;
  handle: string;
  presence: Presence;
  title: string;
}

export type OrgChartEntry = (Participant | BrivetConfiguration) & { managerId?: string };

export type ChannelRole = 'owner' | 'admin' | 'member';

export interface Conversation {
  id: string;
  kind: 'channel' | 'dm' | 'group-dm';
  name: string;
  description?: string;
  participantIds: string[];
  memberRoles?: Record<string, ChannelRole>;
  unreadCount: number;
  lastMessagePreview: string;
  updatedAt: string;
  parentConversationId?: string;
  purpose?: string;
}

export interface OrganizationGroup {
  id: string;
  kind: 'pod' | 'organization';
  name: string;
  bounds: { x: number; y: number; width: number; height: number };
  parentId?: string;
  memberIds: string[];
  channelId?: string;
  creationRequestKey?: string;
}

export interface Workspace {
  id: string;
  name: string;
  tagline: string;
  chiefOfStaffId?: string;
  moderatorIds?: string[];
  chiefModerates?: boolean;
  zeusModeBrivetIds?: string[];
}

export interface LegacyMessage {
  id: string;
  conversationId: string;
  senderId: string;
  body: string;
  createdAt: string;
  status: string;
}

/** The stored workspace state. */
export interface WorkspaceSnapshot {
  workspace: Workspace;
  me: Participant;
  conversations: Conversation[];
  participants: Participant[];
  brivets: BrivetConfiguration[];
  orgChart: OrgChartEntry[];
  organizationGroups?: OrganizationGroup[];
  messages?: Record<string, LegacyMessage[]>;
}

/** The record under "brivet.workspace.local.v1". */
export interface StoredWorkspace {
  version: 1;
  apiOrigin: string;
  state: WorkspaceSnapshot;
}

export interface BrivetChannel {
  id: string;
  name: string;
  description?: string;
}

/** What `getWorkspaceSnapshot` and `getLocalWorkspaceSnapshot` give every other area. */
export interface DerivedWorkspaceSnapshot {
  workspace: Workspace;
  me: Participant;
  conversations: Conversation[];
  participants: Participant[];
  brivets: BrivetConfiguration[];
  orgChart: OrgChartEntry[];
  organizationGroups: OrganizationGroup[];
  /** The channels of every Brivet the owner manages. */
  brivetChannels: Record<string, BrivetChannel[]>;
}
