import { Button } from '@heroui/react';
import { Background, Controls, ReactFlowProvider, useReactFlow, type ReactFlowInstance } from '@xyflow/react';
import { useLayoutEffect, type ReactNode } from 'react';
import { LuWorkflow } from 'react-icons/lu';
import { EmptyState } from '../../../kit/views/EmptyState';
import { useDarkDocument } from '../../../kit/useDarkDocument';
import type { BrivetConfiguration, WorkspaceSnapshot } from '../../../areas/data/workspace/types';
import type { ChiefAgentReply } from '../chief/chiefAgent';
import { WorkflowChiefChat } from '../chief/WorkflowChiefChat';
import { EditorToolbar } from './EditorToolbar';
import { OPENING_FIT, type CardNode } from './flowElements';
import { FlowView } from './FlowView';
import { NodeMenu } from './NodeMenu';
import { useCanvasEditing, type CanvasEditingOptions } from './useCanvasEditing';
import { CardActionsContext, WorkflowNodeCard } from './WorkflowNodeCard';

const NODE_TYPES = { card: WorkflowNodeCard };
// The zoom control's "Fit View" frames the level as an opening does.
const FIT_VIEW = { ...OPENING_FIT, duration: 200 };
const MIN_ZOOM = 0.2;
const PRO_OPTIONS = { hideAttribution: true };

export interface WorkflowCanvasProps extends CanvasEditingOptions {
  brivet: BrivetConfiguration;
  snapshot: Pick<WorkspaceSnapshot, 'workspace' | 'me'>;
  agentReply: ChiefAgentReply;
  header: (showPrompt: boolean, togglePrompt: () => void) => ReactNode;
  preview: ReactNode;
}

/**
 * Hands the canvas's instance to the editor. It alone follows the canvas
 * becoming ready, so that change draws nothing but this empty component.
 */
function FlowInstance({ onFlow }: { onFlow: (flow: ReactFlowInstance<CardNode>) => void }) {
  const flow = useReactFlow<CardNode>();
  useLayoutEffect(() => onFlow(flow), [flow, onFlow]);
  return null;
}

function Surface(props: WorkflowCanvasProps) {
  const { brivet, snapshot, tree, saving } = props;
  const dark = useDarkDocument();
  const {
    pane,
    keepFlow,
    initialViewport,
    selected,
    selectCard,
    editing,
    selectedNode,
    showPrompt,
    togglePrompt,
    menu,
    closeMenu,
    addFromMenu,
    addScenario,
    deleteKeys,
    actions,
    panel,
    flowHandlers,
  } = useCanvasEditing(props);

  return (
    <CardActionsContext.Provider value={actions}>
      <FlowInstance onFlow={keepFlow} />
      <section
        id="brivet-workflow"
        tabIndex={-1}
        aria-label={`${brivet.displayName} behavior tree`}
        className="flex min-h-0 flex-1 flex-col outline-none"
      >
        {props.header(showPrompt, togglePrompt)}
        <div className="flex min-h-0 flex-1">
          <div className="flex min-w-0 flex-1 flex-col">
            <EditorToolbar
              saving={saving}
              pointerId={selectedNode?.kind === 'pointer' ? selectedNode.id : undefined}
              onAdd={panel.add}
              onEnterLinked={panel.enterLinked}
            />
            <div className="flex min-h-0 flex-1">
              <div ref={pane} className="relative min-w-0 flex-1">
                {initialViewport && (
                  <FlowView
                    tree={tree}
                    selected={selected}
                    editing={editing}
                    saving={saving}
                    onSelectCard={selectCard}
                    nodeTypes={NODE_TYPES}
                    colorMode={dark ? 'dark' : 'light'}
                    proOptions={PRO_OPTIONS}
                    minZoom={MIN_ZOOM}
                    maxZoom={1.5}
                    // A tree at the node limit is taller than the pane at any zoom: cards
                    // out of view are not drawn, so opening and dragging pay for the view only.
                    onlyRenderVisibleElements
                    defaultViewport={initialViewport}
                    nodesDraggable={!saving}
                    nodesConnectable={!saving}
                    elementsSelectable={!saving}
                    deleteKeyCode={deleteKeys}
                    reconnectRadius={18}
                    {...flowHandlers}
                  >
                    <Background gap={22} />
                    <Controls showInteractive={false} fitViewOptions={FIT_VIEW} />
                  </FlowView>
                )}
                {tree.nodes.length === 0 && (
                  <div
                    id="workflow-empty"
                    className="pointer-events-none absolute inset-0 flex items-center justify-center"
                  >
                    <div className="pointer-events-auto">
                      <EmptyState icon={<LuWorkflow />} title="Define your Brivet’s behavior visually">
                        <span className="flex flex-col items-center gap-3">
                          Add a scenario, then connect it to what your Brivet should say or which tool it should call.
                          <Button color="primary" size="sm" onPress={addScenario}>
                            add a scenario.
                          </Button>
                        </span>
                      </EmptyState>
                    </div>
                  </div>
                )}
                {menu && (
                  <NodeMenu
                    incoming={menu.incoming}
                    branch={menu.branch}
                    at={menu.at}
                    onClose={closeMenu}
                    onAdd={addFromMenu}
                  />
                )}
              </div>
              {showPrompt && (
                <div className="w-[24rem] shrink-0 overflow-y-auto border-l border-divider px-5 py-4">
                  {props.preview}
                </div>
              )}
            </div>
          </div>
          <WorkflowChiefChat
            brivet={brivet}
            snapshot={snapshot}
            workflow={tree}
            selected={selected ?? undefined}
            disabled={saving}
            agentReply={props.agentReply}
            onApply={panel.apply}
          />
        </div>
      </section>
    </CardActionsContext.Provider>
  );
}

/** One level of the behavior tree on its canvas, with the toolbar, the node menu and the chief chat. */
export function WorkflowCanvas(props: WorkflowCanvasProps) {
  return (
    <ReactFlowProvider>
      <Surface {...props} />
    </ReactFlowProvider>
  );
}
