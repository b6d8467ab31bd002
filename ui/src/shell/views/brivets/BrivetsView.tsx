import { useEffect } from 'react';
import { BrivetProfilePage } from '../../../screens/brivetSettings/profile/BrivetProfilePage';
import { PromptPreview } from '../../../screens/brivetSettings/prompt/PromptPreview';
import { readProfile } from '../../../areas/data/media';
import { profileKey } from '../../../areas/data/media/profileRecord';
import { WorkflowRoute } from '../../../screens/workflowEditor/WorkflowRoute';
import { refreshWorkspace } from '../../../areas/data/workspace/liveWorkspace';
import { chatScope } from '../../../areas/data/workspace/scope';
import { LuBot } from 'react-icons/lu';
import type { BrivetConfiguration } from '../../../areas/data/workspace/types';
import { useWorkspace, useWorkspaceParts } from '../../../areas/data/workspace/useWorkspace';
import { useNavigation, windowNavigator } from '../../../kit/navigation';
import { OPEN_DIRECT_MESSAGE_ACTION, sampleMemberNote, useShellItemActions } from '../../actions';
import { useShellOperations, useShellState } from '../../ShellContext';
import { EmptyState } from '../../../kit/views/EmptyState';
import { BrivetCard } from './BrivetCard';
import { BrivetDirectoryHeader } from './BrivetDirectoryHeader';
import { BrivetSoulAndMedia } from './BrivetSoulAndMedia';

/** The Brivets view: the directory of Brivets, or one Brivet's profile or behavior-tree page. */
export function BrivetsView() {
  const directory = useWorkspaceParts('workspace', 'me', 'brivets');
  const brivets = directory?.brivets;
  const route = useNavigation((state) => state.brivet);
  const chosen = route && brivets?.find((brivet) => brivet.id === route.id);
  const page = chosen ? route.page : undefined;
  const scope = directory && chatScope(directory);

  // Entering a Brivet's page takes the keyboard there, without moving the view.
  useEffect(() => {
    if (!page) return;
    document.getElementById(page === 'workflow' ? 'brivet-workflow' : 'brivet-detail')?.focus({ preventScroll: true });
  }, [page, chosen?.id]);

  if (chosen && page === 'workflow') return <BrivetPage brivet={chosen} page="workflow" />;
  return (
    <div className="min-h-0 flex-1 overflow-y-auto">
      <BrivetDirectoryHeader brivetChosen={chosen !== undefined} />
      {chosen ? (
        <BrivetPage brivet={chosen} page="profile" />
      ) : brivets && brivets.length === 0 ? (
        <EmptyState icon={<LuBot />} title="No Brivets yet">
          Create one with your Chief of Staff.
        </EmptyState>
      ) : (
        <ul className="grid grid-cols-[repeat(auto-fill,minmax(15rem,1fr))] gap-4 px-8 py-6" aria-label="Brivets">
          {brivets?.map((brivet) => (
            <li key={brivet.id} className="flex">
              <BrivetCard
                brivet={brivet}
                avatarUrl={scope && readProfile(profileKey(scope, brivet.id)).avatar}
                onOpen={() => windowNavigator().openBrivets({ id: brivet.id, page: 'profile' })}
              />
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

/**
 * One Brivet's profile or behavior-tree page. Its cards read the whole
 * workspace (conversations, org chart, channels), so only this page follows
 * every change of it, not the directory around it.
 */
function BrivetPage({ brivet, page }: { brivet: BrivetConfiguration; page: 'profile' | 'workflow' }) {
  const snapshot = useWorkspace((state) => state.snapshot);
  const shell = useShellOperations();
  const state = useShellState();
  const itemActions = useShellItemActions();
  const messageTarget = { participantId: brivet.id };
  if (!snapshot) return null;
  if (page === 'workflow') {
    return (
      <WorkflowRoute
        brivet={brivet}
        snapshot={snapshot}
        autosave={state.autosaveBrivets}
        onBack={() => windowNavigator().openBrivets({ id: brivet.id, page: 'profile' })}
        PromptPreview={PromptPreview}
      />
    );
  }
  return (
    <section id="brivet-detail" tabIndex={-1} aria-label={brivet.displayName} className="outline-none">
      <BrivetProfilePage
        key={brivet.id}
        brivet={brivet}
        snapshot={snapshot}
        onBack={() => windowNavigator().openBrivets()}
        messageDisabled={!itemActions.offered(OPEN_DIRECT_MESSAGE_ACTION, messageTarget).enabled}
        messageNote={sampleMemberNote(brivet)}
        onMessage={() => void itemActions.perform(OPEN_DIRECT_MESSAGE_ACTION, messageTarget)}
        onOpenWorkflow={() => windowNavigator().openBrivets({ id: brivet.id, page: 'workflow' })}
        onRestored={async () => {
          await refreshWorkspace();
        }}
        onOpenConversation={(conversation) => shell.showConversation(conversation)}
      >
        <BrivetSoulAndMedia brivet={brivet} />
      </BrivetProfilePage>
    </section>
  );
}
