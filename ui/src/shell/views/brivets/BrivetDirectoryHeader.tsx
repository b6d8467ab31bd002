import { Button, Tooltip } from '@heroui/react';
import { LuNetwork, LuPlus } from 'react-icons/lu';
import { windowNavigator } from '../../../kit/navigation';
import { CREATE_BRIVET_ACTION, useWindowAction } from '../../actions';
import { ViewHeader } from '../../../kit/views/ViewHeader';

export interface BrivetDirectoryHeaderProps {
  brivetChosen: boolean;
}

/** The heading of the Brivets view, with the ways to the org chart and to a new Brivet. */
export function BrivetDirectoryHeader({ brivetChosen }: BrivetDirectoryHeaderProps) {
  const createBrivet = useWindowAction(CREATE_BRIVET_ACTION.id);
  return (
    <ViewHeader
      eyebrow="Agent coworkers"
      title="Brivets"
      description="Each Brivet has a soul for conversation and tools it can message to get work done."
      actions={
        <>
          {!brivetChosen && (
            <Button
              variant="flat"
              startContent={<LuNetwork aria-hidden className="size-4" />}
              onPress={() => windowNavigator().showView('organization')}
            >
              Org chart
            </Button>
          )}
          <Tooltip content={CREATE_BRIVET_ACTION.title} placement="bottom" delay={400} closeDelay={0}>
            <Button
              isIconOnly
              radius="full"
              color="primary"
              aria-label={CREATE_BRIVET_ACTION.title}
              isDisabled={!createBrivet?.enabled}
              onPress={() => void createBrivet?.run()}
            >
              <LuPlus aria-hidden className="size-5" />
            </Button>
          </Tooltip>
        </>
      }
    />
  );
}
