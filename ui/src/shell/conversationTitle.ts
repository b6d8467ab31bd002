import type { Conversation } from '../areas/data/workspace/types';

/** How a conversation is named in lists and headers: channels carry their "#". */
export function conversationTitle(conversation: Pick<Conversation, 'kind' | 'name'>): string {
  return conversation.kind === 'channel' ? `# ${conversation.name}` : conversation.name;
}
