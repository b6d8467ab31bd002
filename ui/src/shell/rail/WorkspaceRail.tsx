import { Button } from '@heroui/react';
import { LuPlus } from 'react-icons/lu';
import { useWorkspace } from '../../areas/data/workspace/useWorkspace';
import { actions, CREATE_BRIVET_ACTION, useWindowAction } from '../actions';
import { useNavigation } from '../../kit/navigation';
import { ProfileMenu } from './ProfileMenu';
import { RailButton } from './RailButton';
import { viewActionId } from '../views/viewTable';
import { RAIL_ENTRIES } from './railEntries';

/** The column of view buttons at the window's left edge. */
export function WorkspaceRail() {
  const view = useNavigation((state) => state.view);
  const sidebar = useNavigation((state) => state.sidebar);
  const me = useWorkspace((state) => state.snapshot?.me);
  const createBrivet = useWindowAction(CREATE_BRIVET_ACTION.id);
  const run = (actionId: string) => void actions.run(actionId);

  return (
    <nav
      id="workspace-rail"
      aria-label="Views"
      className="flex min-h-0 flex-col items-center gap-1 overflow-y-auto border-r border-divider bg-chrome py-3"
    >
      {RAIL_ENTRIES.map((entry) => (
        <RailButton
          key={entry.actionId}
          label={entry.title}
          pressed={entry.isActive({ view, sidebar })}
          onPress={() => run(entry.actionId)}
        >
          {entry.glyph}
        </RailButton>
      ))}
      <div className="flex-1" />
      <Button
        isIconOnly
        radius="full"
        color="primary"
        aria-label={CREATE_BRIVET_ACTION.title}
        title={CREATE_BRIVET_ACTION.title}
        isDisabled={!createBrivet?.enabled}
        onPress={() => run(CREATE_BRIVET_ACTION.id)}
        className="mb-2 h-10 w-10 min-w-10 bg-gradient-to-br from-violet-500 to-cyan-400 shadow-md"
      >
        <LuPlus aria-hidden className="size-5" />
      </Button>
      <ProfileMenu me={me} onSettings={() => run(viewActionId('settings'))} />
    </nav>
  );
}
