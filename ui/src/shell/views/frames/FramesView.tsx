import { LuBlocks } from 'react-icons/lu';
import { EmptyState } from '../EmptyState';
import { ViewHeader } from '../ViewHeader';

/** The frames view: the settings of the model frames in use. */
export function FramesView() {
  return (
    <div className="flex min-h-0 flex-1 flex-col overflow-y-auto">
      <ViewHeader
        eyebrow="Rodudu / plugins"
        title="Frames"
        description="Frames bring model providers and their catalogs into the workspace."
      />
      <EmptyState icon={<LuBlocks />} title="No frame selected" className="flex-1">
        Installed frames and their settings appear here.
      </EmptyState>
    </div>
  );
}
