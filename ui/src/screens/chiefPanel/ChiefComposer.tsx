import { Button, Dropdown, DropdownItem, DropdownMenu, DropdownSection, DropdownTrigger, Slider } from '@heroui/react';
import { forwardRef, memo, useEffect, useImperativeHandle, useRef, type KeyboardEvent } from 'react';
import { LuChevronUp, LuCrosshair, LuLock, LuLockOpen, LuX } from 'react-icons/lu';
import { ComposerActionButton } from '../../areas/data/messages/ComposerActionButton';
import { handleEditorListKey, selectAllInElement } from '../../kit/editorKeys';
import {
  AGENT_LABELS,
  partsAreBlank,
  type ElementReference,
  type Part,
  type PanelAgent,
} from '../../areas/behaviour/chief/panelThreads';
import { caretOutOfPill, insertPill, readParts, writeParts } from './composerContent';

export interface ComposerDraft {
  parts: Part[];
  references: ElementReference[];
}

export interface ComposerHandle {
  focus(): void;
  clear(): void;
  attach(reference: ElementReference): void;
  read(): Part[];
  element(): HTMLElement | null;
}

export interface ComposerProps {
  agent: PanelAgent;
  onAgent: (agent: PanelAgent) => void;
  installed: (agent: PanelAgent) => boolean;
  intelligence: number;
  onIntelligence: (level: number) => void;
  modelName: string | undefined;
  fullAccess: boolean;
  onFullAccess: (full: boolean) => void;
  attachments: string[];
  onRemoveAttachment: (path: string) => void;
  draft: ComposerDraft | null;
  onDraft: (draft: ComposerDraft | null) => void;
  picking: 'off' | 'reference' | 'content';
  onPick: (mode: 'reference' | 'content') => void;
  running: boolean;
  dropHint: boolean;
  onSend: () => void;
  onStop: () => void;
  referencesOf: (parts: Part[]) => ElementReference[];
}

const fileName = (path: string) => path.split('/').filter(Boolean).pop() ?? path;

/** The request editor: rich text with element pills, attached files, and the bar of choices. */
export const ChiefComposer = memo(
  forwardRef<ComposerHandle, ComposerProps>(function ChiefComposer(props, ref) {
    const editor = useRef<HTMLDivElement>(null);
    const { agent, draft, onDraft, referencesOf } = props;
    const label = `Work with ${AGENT_LABELS[agent]}`;

    // The editor is rebuilt from the kept draft once, on first display.
    const initialDraft = useRef(draft);
    useEffect(() => {
      if (editor.current && initialDraft.current)
        writeParts(editor.current, initialDraft.current.parts, initialDraft.current.references);
    }, []);

    // A pill is one unit: a caret that lands inside one (a click on it) is put beside it.
    useEffect(() => {
      const follow = () => {
        if (editor.current) caretOutOfPill(editor.current);
      };
      document.addEventListener('selectionchange', follow);
      return () => document.removeEventListener('selectionchange', follow);
    }, []);

    const saveDraft = () => {
      if (!editor.current) return;
      const parts = readParts(editor.current);
      onDraft({ parts, references: referencesOf(parts) });
    };

    useImperativeHandle(ref, () => ({
      focus: () => editor.current?.focus(),
      clear: () => {
        editor.current?.replaceChildren();
        onDraft(null);
      },
      attach: (reference) => {
        if (!editor.current) return;
        insertPill(editor.current, reference);
        saveDraft();
        editor.current.focus();
      },
      read: () => (editor.current ? readParts(editor.current) : []),
      element: () => editor.current,
    }));

    const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
      if (event.nativeEvent.isComposing) return;
      caretOutOfPill(event.currentTarget);
      if (selectAllInElement(event)) return;
      if (handleEditorListKey(event)) {
        saveDraft();
        return;
      }
      if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === 'i') {
        event.preventDefault();
        document.execCommand('italic');
        return;
      }
      if (event.key === 'Enter' && !event.shiftKey) {
        const anchor = document.getSelection()?.anchorNode;
        const inItem = anchor instanceof Node && (anchor.parentElement?.closest('li') ?? null) !== null;
        if (inItem) return;
        event.preventDefault();
        props.onSend();
      }
    };

    const empty = !draft || partsAreBlank(draft.parts);
    const canSend = !empty || props.attachments.length > 0;

    return (
      <div
        className={`cos-composer relative rounded-xl border bg-content1 ${props.dropHint ? 'border-primary ring-2 ring-primary/40' : 'border-divider'}`}
      >
        {props.dropHint && (
          <div className="cos-drop-hint pointer-events-none absolute inset-0 z-10 flex items-center justify-center rounded-xl bg-primary-50/90 text-sm font-medium text-primary dark:bg-primary-900/60">
            Drop files or images to attach
          </div>
        )}
        {props.attachments.length > 0 && (
          <div className="flex flex-wrap gap-1.5 px-3 pt-2">
            {props.attachments.map((path) => (
              <span
                key={path}
                className="cos-attachment inline-flex items-center gap-1 rounded-md bg-default-100 py-0.5 pl-2 pr-1 text-xs"
                title={path}
              >
                {fileName(path)}
                <button
                  type="button"
                  aria-label={`Remove ${path}`}
                  className="rounded p-0.5 hover:bg-default-200 focus-visible:outline-2 focus-visible:outline-focus"
                  onClick={() => props.onRemoveAttachment(path)}
                >
                  <LuX aria-hidden className="size-3" />
                </button>
              </span>
            ))}
          </div>
        )}
        <div
          ref={editor}
          id="chief-of-staff-editor"
          role="textbox"
          aria-multiline="true"
          aria-label={label}
          data-placeholder={label}
          contentEditable
          suppressContentEditableWarning
          tabIndex={0}
          className="cos-editor max-h-40 min-h-16 overflow-y-auto px-3 py-2 text-sm outline-none empty:before:text-default-400 empty:before:content-[attr(data-placeholder)]"
          onInput={saveDraft}
          onKeyDown={onKeyDown}
        />
        <div className="flex items-center gap-1 border-t border-divider px-2 py-1.5">
          <Button
            isIconOnly
            size="sm"
            variant="light"
            className="cos-picker-control"
            aria-label="Attach an element from the page"
            title="Attach an element from the page"
            onPress={() => props.onPick('reference')}
          >
            <LuCrosshair aria-hidden className="size-4" />
          </Button>
          <Button
            isIconOnly
            size="sm"
            variant="light"
            className="cos-picker-control"
            aria-label="Attach an element and insert its text"
            title="Attach an element and insert its text"
            onPress={() => props.onPick('content')}
          >
            <span
              aria-hidden
              className="flex size-[18px] items-center justify-center rounded-[5px] border-[1.5px] border-current font-mono text-[11px] font-bold leading-none"
            >
              C
            </span>
          </Button>
          <Button
            size="sm"
            variant="light"
            className="cos-access"
            startContent={
              props.fullAccess ? (
                <LuLockOpen aria-hidden className="size-3.5" />
              ) : (
                <LuLock aria-hidden className="size-3.5" />
              )
            }
            title={
              props.fullAccess
                ? 'Full access: the agent can run anything without approval'
                : 'Limited: edits inside the project only'
            }
            onPress={() => props.onFullAccess(!props.fullAccess)}
          >
            {props.fullAccess ? 'Full access' : 'Limited access'}
          </Button>
          <Dropdown placement="top-end" closeOnSelect={false}>
            <DropdownTrigger>
              <Button
                size="sm"
                variant="light"
                className="cos-agent-menu ml-auto"
                endContent={<LuChevronUp aria-hidden className="size-3.5 text-default-400" />}
              >
                {AGENT_LABELS[agent]} · {props.intelligence}/5
              </Button>
            </DropdownTrigger>
            <DropdownMenu
              aria-label="Agent"
              selectionMode="single"
              selectedKeys={[agent]}
              onAction={(key) => props.onAgent(key as PanelAgent)}
            >
              <DropdownSection showDivider>
                {(['codex', 'claude'] as const).map((name) => (
                  <DropdownItem
                    key={name}
                    description={
                      props.installed(name) ? (name === 'codex' ? 'codex exec' : 'claude -p') : 'Not installed'
                    }
                  >
                    {AGENT_LABELS[name]}
                  </DropdownItem>
                ))}
              </DropdownSection>
              <DropdownSection>
                <DropdownItem key="intelligence" isReadOnly textValue="Intelligence">
                  <Slider
                    size="sm"
                    label={`Intelligence · ${props.intelligence}/5`}
                    minValue={1}
                    maxValue={5}
                    step={1}
                    value={props.intelligence}
                    isDisabled={props.modelName === undefined}
                    onChange={(value) => props.onIntelligence(Array.isArray(value) ? value[0]! : value)}
                    getValue={() => props.modelName ?? 'Rankings pending in Rodudu'}
                  />
                </DropdownItem>
              </DropdownSection>
            </DropdownMenu>
          </Dropdown>
          {props.running && <ComposerActionButton action="stop" className="cos-stop" onPress={props.onStop} />}
          <ComposerActionButton
            action={props.running ? 'queue' : 'send'}
            data-action={props.running ? 'queue' : 'send'}
            className="cos-send"
            isDisabled={!canSend}
            onPress={props.onSend}
          />
        </div>
      </div>
    );
  }),
);
