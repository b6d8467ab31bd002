import { LuBlocks } from 'react-icons/lu';
import { EmptyState } from '../EmptyState';

/** The sidebar of the frames view: the frames store. */
export function FramesSidebar() {
  return (
    <div className="flex min-h-0 flex-1 flex-col">
      <div className="px-4 pt-4 pb-3">
        <p className="text-[11px] font-semibold tracking-wider text-default-500 uppercase">Rodudu / plugins</p>
        <h2 className="text-lg leading-tight font-semibold text-foreground">Frames store</h2>
      </div>
      <EmptyState icon={<LuBlocks />} title="No frames to show" />
    </div>
  );
}
