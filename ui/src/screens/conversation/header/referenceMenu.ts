// What the conversation's reference menu names and copies.

export interface ReferenceSubject {
  /** "Conversation ID", or "Message reference" for a message. */
  subject: string;
  /** What goes to the clipboard. */
  copied: string;
  /** The id the menu shows. */
  id: string;
}

export function referenceSubject(conversationId: string, messageId?: string): ReferenceSubject {
  if (messageId === undefined) return { subject: 'Conversation ID', copied: conversationId, id: conversationId };
  return {
    subject: 'Message reference',
    copied: `Conversation ID: ${conversationId}\nMessage ID: ${messageId}`,
    id: messageId,
  };
}
