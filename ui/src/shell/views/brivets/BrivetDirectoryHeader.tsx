import { Button, Tooltip } from '@heroui/react';
import { LuNetwork, LuPlus } from 'react-icons/lu';
import { windowNavigator } from '../../../kit/navigation';
import { useShell } from '../../ShellContext';
import { ViewHeader } from '../../../kit/views/ViewHeader';

export interface BrivetDirectoryHeaderProps {
  brivetChosen: boolean;
}

/** The heading of the Brivets view, with the ways to the org chart and to a new Brivet. */
export function BrivetDirectoryHeader({ brivetChosen }: BrivetDirectoryHeaderProps) {
  const shell = useShell();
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
          <Tooltip content="Create a brivet with Chief of Staff" placement="bottom" delay={400} closeDelay={0}>
            <Button
              isIconOnly
              radius="full"
              color="primary"
              aria-label="Create a brivet with Chief of Staff"
              isDisabled={shell.busy || shell.creatingBrivet}
              onPress={() => void shell.createBrivet()}
            >
              <LuPlus aria-hidden className="size-5" />
            </Button>
          </Tooltip>
        </>
      }
    />
  );
}
