import '@xyflow/react/dist/style.css';
import { Button, Chip } from '@heroui/react';
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type ComponentType } from 'react';
import { LuArrowLeft, LuEye, LuEyeOff, LuSave } from 'react-icons/lu';
import { tryWriteStoredJson, readStoredJson } from '../../../kit/storage';
import { knownRevision } from '../../../areas/data/versions/versionClient';
import { chatScope } from '../../../areas/data/workspace/scope';
import type { BrivetConfiguration, WorkspaceSnapshot } from '../../../areas/data/workspace/types';
import {
  behaviorTreeProblems,
  emptyBehaviorTree,
  type BehaviorTree,
} from '../../../areas/behaviour/workflow/behaviorTreeChecks';
import type { ChiefAgentReply } from '../chief/chiefAgent';
import { effectiveSystemPrompt } from '../../../areas/behaviour/workflow/systemPromptParts';
import { WorkflowCanvas } from './WorkflowCanvas';
import { linkedLevel, withLinkedLevel } from './treeEdits';
import {
  DRAFT_NOT_STORED,
  STALE_NOTICE,
  failureText,
  isDirty,
  isStale,
  levelKey,
  parseDraft,
  rootDraftKey,
  saveStatus,
  savedTree,
  versionLabel,
} from './workflowDrafts';

/** How the settings page shows a Brivet's system prompt, part by part; the window hands it in. */
export type PromptPreviewComponent = ComponentType<{ id: string; brivet: BrivetConfiguration }>;

export interface WorkflowPageProps {
  brivet: BrivetConfiguration;
  snapshot: Pick<WorkspaceSnapshot, 'workspace' | 'me'>;
  autosave: boolean;
  onBack: () => void;
  onSave: (tree: BehaviorTree, base: BehaviorTree | undefined) => Promise<void>;
  agentReply: ChiefAgentReply;
  PromptPreview: PromptPreviewComponent;
}

interface Frame {
  workflow: BehaviorTree;
  base: BehaviorTree | undefined;
  pointerId: string;
}

interface Level {
  tree: BehaviorTree;
  base: BehaviorTree | undefined;
}

const ERROR_MS = 8_000;
const AUTOSAVE_MS = 700;
const SAVED = 'Workflow saved. Future replies will use these instructions.';

function openingLevel(rootKey: string, saved: unknown): Level {
  const draft = parseDraft(readStoredJson<unknown>(rootKey, undefined));
  if (draft) return { tree: draft.workflow, base: draft.base };
  const base = savedTree(saved);
  return { tree: base ?? emptyBehaviorTree(), base };
}

/** The whole tree a level belongs to: each open linked tree put back into its parent. */
function composedTree(frames: readonly Frame[], tree: BehaviorTree): BehaviorTree {
  return frames.reduceRight((level, frame) => withLinkedLevel(frame.workflow, frame.pointerId, level), tree);
}

/** The prompt the whole tree makes: reckoned only while it is shown, not on every edit of a hidden preview. */
function WorkflowPromptPreview({
  brivet,
  frames,
  tree,
  PromptPreview,
}: {
  brivet: BrivetConfiguration;
  frames: readonly Frame[];
  tree: BehaviorTree;
  PromptPreview: PromptPreviewComponent;
}) {
  const previewBrivet = useMemo(() => ({ ...brivet, workflow: composedTree(frames, tree) }), [brivet, frames, tree]);
  const promptLength = useMemo(() => effectiveSystemPrompt(previewBrivet).length, [previewBrivet]);
  return (
    <section id="workflow-prompt-preview" aria-label="System prompt preview" className="flex flex-col gap-3">
      <h2 className="text-sm font-semibold text-foreground">System prompt preview</h2>
      <p className="text-sm text-default-500">
        {promptLength.toLocaleString()} characters included in the effective prompt.
      </p>
      <PromptPreview id="workflow-prompt" brivet={previewBrivet} />
    </section>
  );
}

/** The behavior editor of one Brivet: the canvas, its toolbar, saving, the prompt it makes and the chief chat. */
export function WorkflowPage({
  brivet,
  snapshot,
  autosave,
  onBack,
  onSave,
  agentReply,
  PromptPreview,
}: WorkflowPageProps) {
  const scope = chatScope(snapshot);
  const rootKey = rootDraftKey(scope, brivet.id);
  const [frames, setFrames] = useState<Frame[]>([]);
  const [level, setLevel] = useState<Level>(() => openingLevel(rootKey, brivet.workflow));
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string>();
  const [notice, setNotice] = useState<string>();
  const { tree, base } = level;
  const topLevel = frames.length === 0;
  const key = levelKey(
    rootKey,
    frames.map((frame) => frame.pointerId),
  );
  // Each of these reads the whole tree as text: once per change, not on every render.
  const dirty = useMemo(() => isDirty(tree, base), [tree, base]);
  const stale = useMemo(() => isStale(base, brivet.workflow, topLevel), [base, brivet.workflow, topLevel]);
  // The tree is checked and its prompt made once per change, not on every render of the page.
  const problems = useMemo(() => behaviorTreeProblems(tree), [tree]);
  const pointer = topLevel
    ? undefined
    : frames[frames.length - 1]!.workflow.nodes.find((node) => node.id === frames[frames.length - 1]!.pointerId);

  /**
   * Takes a new level state, keeping it as a draft under its key while it
   * differs from its base. Back at its base, the draft goes: a change undone
   * must not come back when the editor opens again, nor be saved by autosave.
   */
  const keep = (next: Level, atKey: string) => {
    setLevel(next);
    if (!isDirty(next.tree, next.base)) {
      tryWriteStoredJson(atKey, undefined);
      return;
    }
    const draft = next.base === undefined ? { workflow: next.tree } : { workflow: next.tree, base: next.base };
    if (!tryWriteStoredJson(atKey, draft)) setError(DRAFT_NOT_STORED);
  };

  const changeTree = (next: BehaviorTree | ((current: BehaviorTree) => BehaviorTree)) => {
    setError(undefined);
    setNotice(undefined);
    keep({ tree: typeof next === 'function' ? next(tree) : next, base }, key);
  };

  useEffect(() => {
    if (!error) return;
    const timer = setTimeout(() => setError(undefined), ERROR_MS);
    return () => clearTimeout(timer);
  }, [error]);

  useEffect(() => {
    if (!dirty) return;
    const warn = (event: BeforeUnloadEvent) => event.preventDefault();
    window.addEventListener('beforeunload', warn);
    return () => window.removeEventListener('beforeunload', warn);
  }, [dirty]);

  const save = async (done: string) => {
    setSaving(true);
    setError(undefined);
    try {
      const saved = tree;
      await onSave(saved, base);
      // Edits made while the save ran stay in the draft, now against the saved tree.
      setLevel((current) => ({ tree: current.tree, base: saved }));
      if (!isDirty(latestTree.current, saved)) tryWriteStoredJson(rootKey, undefined);
      setNotice(done);
    } catch (failure) {
      setError(failureText(failure));
    } finally {
      setSaving(false);
    }
  };

  const autosaving = autosave && dirty && !stale && problems.length === 0 && topLevel && !saving;
  const latestSave = useRef(save);
  const latestTree = useRef(tree);
  useLayoutEffect(() => {
    latestSave.current = save;
    latestTree.current = tree;
  });
  // Waits for a pause in editing; any change of the tree starts the wait again.
  useEffect(() => {
    if (!autosaving) return;
    const timer = setTimeout(() => void latestSave.current('Saved'), AUTOSAVE_MS);
    return () => clearTimeout(timer);
  }, [autosaving, tree]);

  const enterLinked = (pointerId: string) => {
    const opened = linkedLevel(tree, pointerId);
    if ('problem' in opened) {
      setError(opened.problem);
      return;
    }
    const nextKey = levelKey(rootKey, [...frames.map((frame) => frame.pointerId), pointerId]);
    const draft = parseDraft(readStoredJson<unknown>(nextKey, undefined));
    setFrames([...frames, { workflow: tree, base, pointerId }]);
    setLevel(draft ? { tree: draft.workflow, base: draft.base } : { tree: opened, base: opened });
    setNotice(undefined);
    setError(undefined);
  };

  /** Back to the parent tree, carrying this level's changes into it, with its pointer selected. */
  const leaveLinked = () => {
    const frame = frames[frames.length - 1];
    if (!frame) return;
    const parentKey = levelKey(
      rootKey,
      frames.slice(0, -1).map((open) => open.pointerId),
    );
    tryWriteStoredJson(key, undefined);
    tryWriteStoredJson(`${parentKey}:selected`, frame.pointerId);
    tryWriteStoredJson(`${parentKey}:editing`, null);
    setFrames(frames.slice(0, -1));
    keep({ tree: withLinkedLevel(frame.workflow, frame.pointerId, tree), base: frame.base }, parentKey);
    setNotice(undefined);
  };

  const onSaveButton = () => {
    if (problems.length > 0) {
      setError(problems.join(' '));
      return;
    }
    if (!topLevel) leaveLinked();
    else void save(SAVED);
  };

  const status = saveStatus({ saving, stale, autosave, dirty, problems: problems.length });
  const shownNotice = stale ? STALE_NOTICE : notice;
  const revision = knownRevision(scope, brivet.id);
  const subtitle = topLevel
    ? versionLabel(revision)
    : pointer?.text.trim()
      ? `Editing ${pointer.text.trim()}`
      : 'linked behavior';

  return (
    <WorkflowCanvas
      key={key}
      levelKey={key}
      brivet={brivet}
      snapshot={snapshot}
      tree={tree}
      saving={saving}
      onChange={changeTree}
      onApply={(next) => changeTree(next)}
      onEnterLinked={enterLinked}
      onError={setError}
      agentReply={agentReply}
      header={(showPrompt, togglePrompt) => (
        <header className="flex shrink-0 flex-wrap items-center gap-3 border-b border-divider px-6 py-3">
          <Button
            id="workflow-back"
            size="sm"
            variant="light"
            className="-ml-2 text-default-600"
            startContent={<LuArrowLeft aria-hidden className="size-4" />}
            onPress={topLevel ? onBack : leaveLinked}
          >
            {topLevel ? `Back to ${brivet.displayName}` : 'Back to parent tree'}
          </Button>
          <div className="min-w-0 flex-1">
            <h1 className="truncate text-base font-semibold text-foreground">
              {topLevel ? 'Behavior Editor' : 'Linked behavior editor'}
            </h1>
            <p id="workflow-version" className="truncate text-xs text-default-500">
              {subtitle}
            </p>
          </div>
          <Chip
            id="workflow-save-status"
            size="sm"
            variant="flat"
            color={stale ? 'warning' : dirty ? 'primary' : 'default'}
          >
            {status}
          </Chip>
          <Button
            id="workflow-preview-toggle"
            size="sm"
            variant="flat"
            startContent={
              showPrompt ? <LuEyeOff aria-hidden className="size-4" /> : <LuEye aria-hidden className="size-4" />
            }
            onPress={togglePrompt}
          >
            {showPrompt ? 'Hide prompt' : 'Preview prompt'}
          </Button>
          {!topLevel && (
            <Button id="workflow-linked-back" size="sm" variant="flat" onPress={leaveLinked}>
              Back to parent tree
            </Button>
          )}
          {!autosave && (
            <Button
              id="workflow-save"
              size="sm"
              color="primary"
              startContent={<LuSave aria-hidden className="size-4" />}
              isDisabled={saving || !dirty || stale}
              isLoading={saving}
              onPress={onSaveButton}
            >
              Save workflow
            </Button>
          )}
          {(error || shownNotice) && (
            <p
              id="workflow-feedback"
              role={error ? 'alert' : 'status'}
              className={`basis-full text-sm ${error ? 'text-danger-600 dark:text-danger-400' : 'text-default-600'}`}
            >
              {error ?? shownNotice}
            </p>
          )}
        </header>
      )}
      preview={<WorkflowPromptPreview brivet={brivet} frames={frames} tree={tree} PromptPreview={PromptPreview} />}
    />
  );
}
