// Reading a Brivet's activity from every conversation journal of the scope.
import { readChatJournal, readChatPreviews } from '../../../areas/data/journal/journalClient';
import type { ChatScope } from '../../../areas/data/journal/records';
import { brivetActivity, type BrivetActivity } from './profileFacts';

export async function readBrivetActivity(scope: ChatScope, brivetId: string): Promise<BrivetActivity> {
  // Every conversation with a saved message has a preview: the previews list the journals.
  const conversationIds = Object.keys(await readChatPreviews(scope));
  const journals = await Promise.all(conversationIds.map((id) => readChatJournal(scope, id)));
  return brivetActivity(journals, brivetId);
}
