import { SetupCard, type SetupCardProps } from './creator/SetupCard';
import { catalogModelName } from './creator/modelNames';
import { useWorkspace } from '../../areas/data/workspace/useWorkspace';

/**
 * The creator's setup card under the conversation. The creator reads the whole
 * workspace (every conversation a new Brivet may join), so this card follows
 * the snapshot on its own, leaving the messages above it alone.
 */
export function ConversationSetupCard(props: Omit<SetupCardProps, 'snapshot' | 'modelName'>) {
  const snapshot = useWorkspace((state) => state.snapshot);
  return snapshot ? <SetupCard {...props} snapshot={snapshot} modelName={catalogModelName} /> : null;
}
