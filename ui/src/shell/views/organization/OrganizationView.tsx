import { BreadcrumbItem, Breadcrumbs, Button, Spinner } from '@heroui/react';
import { useEffect } from 'react';
import { LuMessageSquare, LuPlus } from 'react-icons/lu';
import { refreshWorkspace } from '../../../areas/data/workspace/liveWorkspace';
import { OrgChartCanvas } from '../../../screens/orgchart/OrgChartCanvas';
import { useWorkspace } from '../../../areas/data/workspace/useWorkspace';
import { windowNavigator } from '../../../kit/navigation';
import { CHIEF_PANEL_ACTION, CREATE_BRIVET_ACTION, useWindowAction } from '../../actions';
import { useShellState } from '../../ShellContext';

/** The organization view: the org chart, and the Chief of Staff to ask about it. */
export function OrganizationView() {
  const state = useShellState();
  const createBrivet = useWindowAction(CREATE_BRIVET_ACTION.id);
  const askChief = useWindowAction(CHIEF_PANEL_ACTION.id);
  const loaded = useWorkspace((state) => state.snapshot !== undefined);
  const error = useWorkspace((state) => state.error);

  // With the chief's panel open, typing goes to its conversation.
  useEffect(() => {
    if (state.chiefPanelOpen) document.getElementById('composer-input')?.focus();
  }, [state.chiefPanelOpen]);

  return (
    <div className="flex min-h-0 flex-1 flex-col overflow-y-auto">
      <header className="border-b border-divider px-8 pt-6 pb-6">
        <Breadcrumbs size="sm" className="mb-3">
          <BreadcrumbItem onPress={() => windowNavigator().showView('settings')}>Settings</BreadcrumbItem>
          <BreadcrumbItem>Organization</BreadcrumbItem>
        </Breadcrumbs>
        <div className="flex flex-wrap items-end justify-between gap-4">
          <div className="min-w-0 max-w-2xl">
            <h1 className="text-2xl font-semibold tracking-tight text-foreground">Org chart</h1>
            <p className="mt-1.5 text-sm text-default-500">
              Draw a pod or sub-organization around cards, or drag one card onto another to change its parent.
            </p>
          </div>
          <div className="flex shrink-0 gap-2">
            <Button
              id="org-ask-chief"
              variant="flat"
              color={state.chiefPanelOpen ? 'primary' : 'default'}
              aria-pressed={state.chiefPanelOpen}
              startContent={<LuMessageSquare aria-hidden className="size-4" />}
              isDisabled={!askChief?.enabled}
              onPress={() => void askChief?.run()}
            >
              {CHIEF_PANEL_ACTION.title}
            </Button>
            <Button
              color="primary"
              startContent={<LuPlus aria-hidden className="size-4" />}
              isDisabled={!createBrivet?.enabled}
              onPress={() => void createBrivet?.run()}
            >
              Create Brivet
            </Button>
          </div>
        </div>
      </header>
      <div className="flex min-h-[28rem] flex-1 flex-col p-6">
        {loaded ? (
          <OrganizationChart />
        ) : error ? (
          <p role="alert" className="text-sm text-danger">
            {error}
          </p>
        ) : (
          <div className="flex flex-1 items-center justify-center">
            <Spinner label="Loading the organization chart" />
          </div>
        )}
      </div>
    </div>
  );
}

/** The chart: it draws from nearly every part of the workspace, so it alone follows the snapshot. */
function OrganizationChart() {
  const snapshot = useWorkspace((state) => state.snapshot);
  return snapshot ? <OrgChartCanvas snapshot={snapshot} onChanged={refreshWorkspace} /> : null;
}
