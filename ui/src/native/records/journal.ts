// The records of a conversation journal, as the native journal stores and
// answers them.

export interface ChatScope {
  workspaceId: string;
  userId: string;
  apiOrigin: string;
}

export type MessageStatus = 'sent' | 'working' | 'complete' | 'failed' | 'interrupted';

export interface MediaReference {
  id: string;
  mimeType: 'image/png' | 'image/jpeg' | 'image/webp';
  byteLength: number;
}

export interface LocalChatImage {
  media: MediaReference;
  alt?: string;
}

export interface DeletionAudit {
  actorId: string;
  requestId: string;
}

export interface LocalChatMessage {
  id: string;
  conversationId: string;
  senderId: string;
  body: string;
  createdAt: string;
  status: MessageStatus;
  role?: 'user' | 'assistant';
  turnId?: string;
  model?: string;
  responseModel?: string;
  error?: string;
  deleted?: boolean;
  deletion?: DeletionAudit;
  images?: LocalChatImage[];
  replyToMessageId?: string;
  eventDepth?: number;
  contentFormat?: 'final';
  onBehalfOfBrivetId?: string;
  runtimeEventId?: string;
}

export interface ChatJournalEvent {
  version: 1;
  eventId: string;
  threadId: string;
  occurredAt: string;
  kind: 'message.upsert';
  message: LocalChatMessage;
}

export interface ConversationPreview {
  lastMessagePreview: string;
  updatedAt: string;
}
