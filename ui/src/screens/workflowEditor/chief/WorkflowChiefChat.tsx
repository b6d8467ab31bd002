import { Button, Select, SelectItem, Textarea } from '@heroui/react';
import { memo, useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { LuPanelRightClose, LuPanelRightOpen, LuSend, LuSparkles, LuSquare, LuUndo2 } from 'react-icons/lu';
import { bulletsToMarkdown } from '../../../kit/textHelpers';
import { MarkdownBody } from '../../../areas/data/messages/MarkdownBody';
import { continueList } from '../../../kit/listEditing';
import type { BrivetConfiguration, WorkspaceSnapshot } from '../../../areas/data/workspace/types';
import type { BehaviorTree } from '../../../areas/behaviour/workflow/behaviorTreeChecks';
import { failureText } from '../editor/workflowDrafts';
import { useKeptState } from '../useKeptState';
import { AGENT_NAMES, type ChiefAgent, type ChiefAgentReply } from './chiefAgent';
import { chiefPrompt, parseChiefReply, type ChiefEntry } from './chiefProtocol';
import {
  CHAT_NOT_STORED,
  FLOWCHART_CHANGED,
  REPLY_STOPPED,
  chiefKey,
  countLabel,
  isAgent,
  isBoolean,
  isEntries,
  isString,
  isTreeAgainstBase,
  type TreeAgainstBase,
} from './chiefState';

export interface WorkflowChiefChatProps {
  brivet: BrivetConfiguration;
  snapshot: Pick<WorkspaceSnapshot, 'workspace' | 'me'>;
  workflow: BehaviorTree;
  selected: string | undefined;
  disabled: boolean;
  onApply: (tree: BehaviorTree) => void;
  agentReply: ChiefAgentReply;
}

const NO_REFERENCES = () => undefined;

/**
 * The side panel in which a coding agent discusses the flowchart and proposes a whole new tree.
 * Drawn again only when one of its own inputs changes, not on every change of the canvas beside it.
 */
export const WorkflowChiefChat = memo(function WorkflowChiefChat(props: WorkflowChiefChatProps) {
  const { brivet, snapshot, workflow, selected, disabled, onApply, agentReply } = props;
  const key = (suffix: string) => chiefKey(snapshot.workspace.id, brivet.id, suffix);
  const [error, setError] = useState<string>();
  const refused = () => setError(CHAT_NOT_STORED);
  const [open, setOpen] = useKeptState(key(':open'), true, refused, isBoolean);
  const [agent, setAgent] = useKeptState<ChiefAgent>(key(':agent'), 'codex', refused, isAgent);
  const [draft, setDraft] = useKeptState(key(':draft'), '', refused, isString);
  const [entries, setEntries] = useKeptState<ChiefEntry[]>(key(':entries'), [], refused, isEntries);
  const [proposal, setProposal] = useKeptState<TreeAgainstBase | null>(
    key(':proposal'),
    null,
    refused,
    isTreeAgainstBase,
  );
  const [undo, setUndo] = useKeptState<TreeAgainstBase | null>(key(':undo'), null, refused, isTreeAgainstBase);
  const [busy, setBusy] = useState(false);
  const running = useRef<AbortController | undefined>(undefined);
  const transcript = useRef<HTMLDivElement>(null);
  const current = JSON.stringify(workflow);

  // Leaving the page stops the agent: nobody would see its answer.
  useEffect(() => () => running.current?.abort(), []);
  useEffect(() => {
    const list = transcript.current;
    if (list) list.scrollTop = list.scrollHeight;
  }, [entries.length, busy]);

  const send = async () => {
    const text = draft.trim();
    if (running.current || disabled || text === '') return;
    const asked = [...entries, { role: 'user' as const, content: bulletsToMarkdown(text) }];
    setEntries(asked);
    setDraft('');
    setBusy(true);
    setError(undefined);
    setProposal(null);
    const base = current;
    const controller = new AbortController();
    running.current = controller;
    try {
      const answer = await agentReply(
        agent,
        chiefPrompt(snapshot, brivet, selected, workflow, asked),
        controller.signal,
      );
      if (controller.signal.aborted) return;
      const reply = parseChiefReply(answer);
      setEntries((previous) => [...previous, { role: 'assistant', content: reply.message }]);
      if (reply.workflow) setProposal({ workflow: reply.workflow, base });
    } catch (failure) {
      setError(controller.signal.aborted ? REPLY_STOPPED : failureText(failure));
    } finally {
      if (running.current === controller) running.current = undefined;
      setBusy(false);
    }
  };

  const stop = () => running.current?.abort();

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    // The canvas listens for Delete and Escape on the page: typing here is not for it.
    event.stopPropagation();
    if (event.key === 'Escape' && busy) {
      event.preventDefault();
      stop();
      return;
    }
    if (event.key !== 'Enter' || event.shiftKey || event.nativeEvent.isComposing) return;
    const target = event.currentTarget;
    const edit = continueList(draft, target.selectionStart ?? draft.length, target.selectionEnd ?? draft.length);
    event.preventDefault();
    if (edit) {
      setDraft(edit.draft);
      requestAnimationFrame(() => target.setSelectionRange(edit.caret, edit.caret));
    } else void send();
  };

  const applicable = proposal !== null && proposal.base === current;
  const apply = () => {
    if (!proposal || !applicable || disabled || busy) return;
    setUndo({ workflow, base: JSON.stringify(proposal.workflow) });
    onApply(proposal.workflow);
    setProposal(null);
  };
  const undoApply = () => {
    if (!undo || undo.base !== current) return;
    onApply(undo.workflow);
    setUndo(null);
  };

  if (!open) {
    return (
      <aside id="workflow-chief" aria-label="Workflow chief of staff" className="flex border-l border-divider p-2">
        <Button
          id="workflow-chief-open"
          isIconOnly
          size="sm"
          variant="light"
          aria-label="Open workflow chat"
          onPress={() => setOpen(true)}
        >
          <LuPanelRightOpen aria-hidden className="size-4" />
        </Button>
      </aside>
    );
  }
  return (
    <aside
      id="workflow-chief"
      aria-label="Workflow chief of staff"
      className="flex w-72 shrink-0 flex-col border-l border-divider bg-content1 2xl:w-[22rem]"
    >
      <header className="flex h-12 shrink-0 items-center gap-2 border-b border-divider px-4">
        <LuSparkles aria-hidden className="size-4 text-primary" />
        <h2 className="flex-1 truncate text-sm font-semibold text-foreground">Workflow chief of staff</h2>
        <Button
          id="workflow-chief-close"
          isIconOnly
          size="sm"
          variant="light"
          aria-label="Close workflow chat"
          onPress={() => setOpen(false)}
        >
          <LuPanelRightClose aria-hidden className="size-4" />
        </Button>
      </header>
      <div id="workflow-chief-content" className="flex min-h-0 flex-1 flex-col">
        <div
          id="workflow-chief-transcript"
          ref={transcript}
          className="flex min-h-0 flex-1 flex-col gap-3 overflow-y-auto px-4 py-3"
        >
          {entries.length === 0 && !busy && (
            <p className="text-sm text-default-500">
              Ask for a change, like “add a decision about urgent requests”, or ask what a branch does.
            </p>
          )}
          {entries.map((entry, index) => (
            <div
              key={index}
              aria-label={entry.role === 'user' ? 'You' : 'Chief of staff'}
              className={`rounded-xl px-3 py-2 text-sm ${entry.role === 'user' ? 'ml-6 bg-primary-50 dark:bg-primary-100/20' : 'mr-6 bg-default-100'}`}
            >
              <p className="mb-1 text-xs font-medium text-default-500">
                {entry.role === 'user' ? 'You' : 'Chief of staff'}
              </p>
              <MarkdownBody body={entry.content} role={entry.role} onOpenReference={NO_REFERENCES} />
            </div>
          ))}
          {busy && (
            <p role="status" className="text-sm text-default-500">
              Thinking about your flowchart…
            </p>
          )}
        </div>
        {error && (
          <p role="alert" className="mx-4 mb-2 text-sm text-danger-600 dark:text-danger-400">
            {error}
          </p>
        )}
        {proposal && (
          <div
            id="workflow-chief-proposal"
            className="mx-4 mb-2 flex flex-col gap-2 rounded-xl border border-divider p-3"
          >
            <p className="text-sm font-medium text-foreground">Proposed flowchart</p>
            <p className="text-xs text-default-500">{countLabel(proposal.workflow)}</p>
            {!applicable && <p className="text-xs text-warning-600 dark:text-warning-400">{FLOWCHART_CHANGED}</p>}
            <Button
              id="workflow-chief-apply"
              size="sm"
              color="primary"
              isDisabled={!applicable || disabled || busy}
              onPress={apply}
            >
              Apply to draft
            </Button>
          </div>
        )}
        {undo && (
          <div className="mx-4 mb-2">
            <Button
              id="workflow-chief-undo"
              size="sm"
              variant="flat"
              startContent={<LuUndo2 aria-hidden className="size-4" />}
              isDisabled={undo.base !== current}
              onPress={undoApply}
            >
              Undo chief’s last change
            </Button>
          </div>
        )}
        <form
          id="workflow-chief-composer"
          className="flex flex-col gap-2 border-t border-divider p-3"
          onSubmit={(event) => {
            event.preventDefault();
            void send();
          }}
        >
          <Textarea
            id="workflow-chief-input"
            aria-label="Ask your chief of staff"
            minRows={3}
            maxRows={3}
            maxLength={8_000}
            placeholder={`Ask ${AGENT_NAMES[agent]} to improve ${brivet.displayName}’s behavior tree`}
            value={draft}
            onValueChange={setDraft}
            onKeyDown={onKeyDown}
          />
          <div className="flex items-center gap-2">
            <Select
              id="workflow-chief-agent"
              aria-label="Agent"
              size="sm"
              className="flex-1"
              isDisabled={busy}
              selectedKeys={[agent]}
              disallowEmptySelection
              onSelectionChange={(keys) => {
                const chosen = [...keys][0];
                if (isAgent(chosen)) setAgent(chosen);
              }}
            >
              <SelectItem key="codex">Codex</SelectItem>
              <SelectItem key="claude">Claude Code</SelectItem>
            </Select>
            {busy ? (
              <Button
                id="workflow-chief-stop"
                size="sm"
                color="danger"
                variant="flat"
                startContent={<LuSquare aria-hidden className="size-3.5" />}
                onPress={stop}
              >
                Stop
              </Button>
            ) : (
              <Button
                id="workflow-chief-send"
                type="submit"
                size="sm"
                color="primary"
                isDisabled={disabled || draft.trim() === ''}
                startContent={<LuSend aria-hidden className="size-3.5" />}
              >
                Send
              </Button>
            )}
          </div>
        </form>
      </div>
    </aside>
  );
});
