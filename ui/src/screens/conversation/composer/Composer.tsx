import { Button } from '@heroui/react';
import { useEffect, useId, useRef, useState, type KeyboardEvent } from 'react';
import { flushSync } from 'react-dom';
import { LuMessagesSquare, LuX } from 'react-icons/lu';
import { findMentionTrigger, type MentionTrigger } from '../../../areas/data/workspace/mentionTriggers';
import { errorMessage } from '../../../kit/errorMessage';
import { bulletsToMarkdown } from '../../../kit/textHelpers';
import type { Reference } from '../../../areas/data/messages/mentionPattern';
import { ComposerActionButton } from '../../../areas/data/messages/ComposerActionButton';
import { NonMemberNotices, type ChannelInvites } from '../NonMemberNotices';
import { ComposerHighlight } from './ComposerHighlight';
import { DRAFT_NOT_SAVED } from './draftStorage';
import { bulletAfterTyping, continueList, type Edit } from '../../../kit/listEditing';
import { SuggestionList } from './SuggestionList';
import {
  applySuggestion,
  composerSuggestions,
  suggestionListTitle,
  type Suggestion,
  type SuggestionSources,
} from './suggestions';
import { useDraft } from './useDraft';

export interface ComposerProps {
  draftKey: string;
  label: string;
  references: readonly Reference[];
  sources: SuggestionSources;
  busy: boolean;
  /** Loading or importing: nothing can be sent. */
  blocked: boolean;
  onSend: (text: string) => Promise<boolean>;
  onStop: () => void;
  onError: (sentence: string | undefined) => void;
  textareaRef: React.RefObject<HTMLTextAreaElement | null>;
  /** In a channel: who the draft mentions without reaching. */
  invites?: ChannelInvites;
  /** The message the next send replies to inside a discussion, and how it reads now. */
  replyTarget?: { line: string; ended: boolean; onClear: () => void };
  /** Told once a folder reference ("!") is being typed, so folders are listed only when wanted. */
  onFolderReference?: () => void;
  /** Whether folders are still being listed, and whether some could not be. */
  folderSearch?: { loading: boolean; failed: boolean };
  /** Told as the person writes, so what a send needs can be loaded meanwhile. */
  onWriting?: () => void;
}

function sameToken(a: MentionTrigger | undefined, b: MentionTrigger | undefined): boolean {
  return a !== undefined && b !== undefined && a.trigger === b.trigger && a.start === b.start && a.query === b.query;
}

/** The message box: references with suggestions, lists, a saved draft, and send or stop. */
export function Composer(props: ComposerProps) {
  const { draftKey, label, references, sources, busy, blocked, onSend, onStop, onError, textareaRef } = props;
  const { draft, setDraft, unsaved, latest } = useDraft(draftKey);
  const [caret, setCaret] = useState(draft.length);
  const [focused, setFocused] = useState(false);
  const [dismissed, setDismissed] = useState<MentionTrigger>();
  const [highlighted, setHighlighted] = useState(0);
  const sending = useRef(false);
  const highlightRef = useRef<HTMLDivElement>(null);
  const listId = useId();

  const token = focused ? findMentionTrigger(draft, caret) : undefined;
  const open = token !== undefined && !sameToken(token, dismissed);
  const typingFolder = token?.trigger === '!';
  const { onFolderReference } = props;
  useEffect(() => {
    if (typingFolder) onFolderReference?.();
  }, [typingFolder, onFolderReference]);
  const options = open && token ? composerSuggestions(token, sources) : [];
  const chosen = Math.min(highlighted, Math.max(0, options.length - 1));

  // The caret is placed in the same step as the edited text: placed any later,
  // a key typed meanwhile would land at the end and the next ones back at this
  // place, scrambling the words.
  const applyEdit = (edit: Edit) => {
    flushSync(() => {
      setDraft(edit.draft);
      setCaret(edit.caret);
    });
    textareaRef.current?.setSelectionRange(edit.caret, edit.caret);
  };

  const choose = (option: Suggestion) => {
    if (!token) return;
    try {
      applyEdit(applySuggestion(draft, token, option));
      onError(undefined);
    } catch (error) {
      onError(errorMessage(error));
    }
  };

  const send = async () => {
    if (sending.current || blocked || draft.trim() === '') return;
    sending.current = true;
    const sent = draft;
    try {
      const accepted = await onSend(bulletsToMarkdown(sent));
      // Cleared only when nothing was typed while the send ran.
      if (accepted && latest.current === sent) applyEdit({ draft: '', caret: 0 });
    } catch (error) {
      onError(errorMessage(error));
    } finally {
      sending.current = false;
    }
  };

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    // An input method is composing text: its keys are not ours.
    if (event.nativeEvent.isComposing || event.keyCode === 229) return;
    if (open) {
      if (event.key === 'Escape') {
        event.preventDefault();
        event.stopPropagation();
        setDismissed(token);
        return;
      }
      if (options.length > 0 && (event.key === 'ArrowDown' || event.key === 'ArrowUp')) {
        event.preventDefault();
        const step = event.key === 'ArrowDown' ? 1 : -1;
        setHighlighted((chosen + step + options.length) % options.length);
        return;
      }
      if (options.length > 0 && (event.key === 'Enter' || event.key === 'Tab') && !event.shiftKey) {
        event.preventDefault();
        choose(options[chosen]!);
        return;
      }
    }
    if (event.key === 'Escape' && busy) {
      event.preventDefault();
      onStop();
      return;
    }
    if (event.key !== 'Enter' || event.shiftKey || event.altKey || event.ctrlKey || event.metaKey) return;
    const target = event.currentTarget;
    const edit = continueList(draft, target.selectionStart, target.selectionEnd);
    event.preventDefault();
    if (edit) applyEdit(edit);
    else void send();
  };

  const showSend = draft.trim() !== '';
  const { replyTarget } = props;
  return (
    <div className="relative">
      {replyTarget && (
        <div
          id="composer-reply-target"
          className={`mb-1.5 flex items-center gap-2 rounded-medium px-3 py-1 text-xs ${
            replyTarget.ended ? 'bg-default-100 text-default-600' : 'bg-secondary-50 text-secondary-700'
          }`}
        >
          <LuMessagesSquare aria-hidden className="size-3.5 shrink-0" />
          <span role="status" className="min-w-0 flex-1 truncate font-medium">
            {replyTarget.line}
          </span>
          <Button
            isIconOnly
            size="sm"
            variant="light"
            radius="full"
            aria-label="Clear reply target"
            title="Clear reply target"
            className="h-6 w-6 min-w-6"
            onPress={replyTarget.onClear}
          >
            <LuX aria-hidden className="size-3.5" />
          </Button>
        </div>
      )}
      {open && token && (
        <SuggestionList
          id={listId}
          title={suggestionListTitle(token)}
          options={options}
          highlighted={chosen}
          onHighlight={setHighlighted}
          onChoose={choose}
          {...(typingFolder && props.folderSearch
            ? { searching: props.folderSearch.loading, someFailed: props.folderSearch.failed }
            : {})}
        />
      )}
      <div className="flex items-end gap-2 rounded-large border-2 border-default-200 bg-content1 p-1.5 transition-colors focus-within:border-primary hover:border-default-300 focus-within:hover:border-primary">
        <div className="relative min-w-0 flex-1">
          <ComposerHighlight ref={highlightRef} draft={draft} references={references} />
          <textarea
            ref={textareaRef}
            id="composer-input"
            aria-label={label}
            placeholder={label}
            rows={1}
            value={draft}
            role="combobox"
            aria-expanded={open}
            aria-controls={open ? listId : undefined}
            aria-autocomplete="list"
            aria-activedescendant={open && options.length > 0 ? `${listId}-${chosen}` : undefined}
            onChange={(event) => {
              const position = event.target.selectionStart;
              const bullet = bulletAfterTyping(event.target.value, position);
              if (bullet) applyEdit(bullet);
              else {
                setDraft(event.target.value);
                setCaret(position);
              }
              setHighlighted(0);
              if (event.target.value.trim() !== '') props.onWriting?.();
            }}
            onSelect={(event) => setCaret(event.currentTarget.selectionStart)}
            onFocus={() => setFocused(true)}
            onBlur={() => setFocused(false)}
            onScroll={(event) => {
              if (highlightRef.current) highlightRef.current.scrollTop = event.currentTarget.scrollTop;
            }}
            onKeyDown={onKeyDown}
            className="relative block max-h-48 min-h-10 w-full resize-none overflow-y-auto bg-transparent px-3 py-2.5 text-[0.9375rem] leading-6 text-foreground caret-foreground outline-none [field-sizing:content] placeholder:text-default-400"
          />
        </div>
        {busy && !showSend ? (
          <ComposerActionButton action="stop" onPress={onStop} />
        ) : (
          showSend && <ComposerActionButton action="send" isDisabled={blocked} onPress={() => void send()} />
        )}
      </div>
      <NonMemberNotices invites={props.invites} text={draft} className="mt-2" />
      {unsaved && (
        <p role="status" className="mt-1 text-xs text-warning-600">
          {DRAFT_NOT_SAVED}
        </p>
      )}
    </div>
  );
}
