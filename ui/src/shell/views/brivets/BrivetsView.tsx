import { useEffect } from 'react';
import { LuBot } from 'react-icons/lu';
import { useWorkspace } from '../../../workspace/useWorkspace';
import { useNavigation, windowNavigator } from '../../navigation';
import { EmptyState } from '../EmptyState';
import { BrivetCard } from './BrivetCard';
import { BrivetDirectoryHeader } from './BrivetDirectoryHeader';
import { BrivetProfileSummary } from './BrivetProfileSummary';
import { BrivetWorkflowPlaceholder } from './BrivetWorkflowPlaceholder';

/** The Brivets view: the directory of Brivets, or one Brivet's profile or behavior-tree page. */
export function BrivetsView() {
  const brivets = useWorkspace((state) => state.snapshot?.brivets);
  const route = useNavigation((state) => state.brivet);
  const chosen = route && brivets?.find((brivet) => brivet.id === route.id);
  const page = chosen ? route.page : undefined;

  // Entering a Brivet's page takes the keyboard there, without moving the view.
  useEffect(() => {
    if (!page) return;
    document.getElementById(page === 'workflow' ? 'brivet-workflow' : 'brivet-detail')?.focus({ preventScroll: true });
  }, [page, chosen?.id]);

  if (chosen && page === 'workflow') return <BrivetWorkflowPlaceholder brivet={chosen} />;
  return (
    <div className="min-h-0 flex-1 overflow-y-auto">
      <BrivetDirectoryHeader brivetChosen={chosen !== undefined} />
      {chosen ? (
        <BrivetProfileSummary key={chosen.id} brivet={chosen} />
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
                onOpen={() => windowNavigator().openBrivets({ id: brivet.id, page: 'profile' })}
              />
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
