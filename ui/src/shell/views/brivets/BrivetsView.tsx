import { useEffect } from 'react';
import { BrivetProfilePage } from '../../../brivetSettings/profile/BrivetProfilePage';
import { readProfile } from '../../../media';
import { profileKey } from '../../../media/profileRecord';
import { WorkflowRoute } from '../../../workflowEditor/WorkflowRoute';
import { refreshWorkspace } from '../../../workspace/liveWorkspace';
import { chatScope } from '../../../workspace/scope';
import { LuBot } from 'react-icons/lu';
import { useWorkspace } from '../../../workspace/useWorkspace';
import { useNavigation, windowNavigator } from '../../../kit/navigation';
import { useShellOperations, useShellState } from '../../ShellContext';
import { EmptyState } from '../../../kit/views/EmptyState';
import { BrivetCard } from './BrivetCard';
import { BrivetDirectoryHeader } from './BrivetDirectoryHeader';
import { BrivetSoulAndMedia } from './BrivetSoulAndMedia';

/** The Brivets view: the directory of Brivets, or one Brivet's profile or behavior-tree page. */
export function BrivetsView() {
  const snapshot = useWorkspace((state) => state.snapshot);
  const brivets = snapshot?.brivets;
  const shell = useShellOperations();
  const state = useShellState();
  const route = useNavigation((state) => state.brivet);
  const chosen = route && brivets?.find((brivet) => brivet.id === route.id);
  const page = chosen ? route.page : undefined;
  const scope = snapshot && chatScope(snapshot);

  // Entering a Brivet's page takes the keyboard there, without moving the view.
  useEffect(() => {
    if (!page) return;
    document.getElementById(page === 'workflow' ? 'brivet-workflow' : 'brivet-detail')?.focus({ preventScroll: true });
  }, [page, chosen?.id]);

  if (chosen && snapshot && page === 'workflow') {
    return (
      <WorkflowRoute
        brivet={chosen}
        snapshot={snapshot}
        autosave={state.autosaveBrivets}
        onBack={() => windowNavigator().openBrivets({ id: chosen.id, page: 'profile' })}
      />
    );
  }
  return (
    <div className="min-h-0 flex-1 overflow-y-auto">
      <BrivetDirectoryHeader brivetChosen={chosen !== undefined} />
      {chosen && snapshot ? (
        <section id="brivet-detail" tabIndex={-1} aria-label={chosen.displayName} className="outline-none">
          <BrivetProfilePage
            key={chosen.id}
            brivet={chosen}
            snapshot={snapshot}
            onBack={() => windowNavigator().openBrivets()}
            messageDisabled={state.busy}
            onMessage={() => void shell.openDirectMessageWith(chosen.id)}
            onOpenWorkflow={() => windowNavigator().openBrivets({ id: chosen.id, page: 'workflow' })}
            onRestored={async () => {
              await refreshWorkspace();
            }}
            onOpenConversation={(conversation) => shell.showConversation(conversation)}
          >
            <BrivetSoulAndMedia brivet={chosen} />
          </BrivetProfilePage>
        </section>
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
