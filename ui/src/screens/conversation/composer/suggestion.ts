// One suggestion the composer offers for the reference being typed.
import type { MentionTrigger } from '../../../areas/data/workspace/mentionTriggers';
import type { Presence } from '../../../areas/data/workspace/types';

export type SuggestionKind = 'brivet' | 'human' | 'channel' | 'project' | 'directory';

export interface Suggestion {
  id: string;
  trigger: MentionTrigger['trigger'];
  value: string;
  label: string;
  detail: string;
  kind: SuggestionKind;
  presence?: Presence;
  inConversation: boolean;
}
