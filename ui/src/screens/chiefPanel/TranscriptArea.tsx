import { useRef } from 'react';
import { AGENT_LABELS, type AgentEntry, type PanelAgent, type Thread } from '../../areas/behaviour/chief/panelThreads';
import { ChiefTranscript } from './ChiefTranscript';
import { shortenHome } from './panelView';
import { useFollowBottom } from './useFollowBottom';

interface TranscriptAreaProps {
  thread: Thread | undefined;
  agent: PanelAgent;
  workspaceRoot: string | undefined;
  desktop: boolean;
  installed: (agent: PanelAgent) => boolean;
  canRetry: boolean;
  onDebug: (entry: AgentEntry, agent: PanelAgent) => void;
  onRetry: (entry: AgentEntry) => void;
}

/** The shown thread's transcript, kept at its bottom while it grows, or what a new chat does. */
export function TranscriptArea({ thread, agent, workspaceRoot, desktop, ...rest }: TranscriptAreaProps) {
  const list = useRef<HTMLDivElement>(null);
  useFollowBottom(list, `${thread?.id}:${thread?.entries.length}`, thread?.entries);
  // Block layout inside a box whose size does not depend on its content: a
  // streamed line lays out the newest chunk, not the whole transcript and panel.
  return (
    <div ref={list} className="cos-transcript min-h-0 flex-1 overflow-y-auto px-3 py-3 [contain:strict]">
      {!thread || thread.entries.length === 0 ? (
        <div className="flex min-h-full">
          <div className="cos-empty m-auto max-w-80 text-center text-sm text-default-500">
            <p>
              Describe a change to this app. Use the pointer to attach the parts of the screen you mean, then{' '}
              {AGENT_LABELS[agent]} edits the source in place.
            </p>
            <p className="mt-2 font-mono text-xs text-default-400">
              {!desktop
                ? 'This is a browser preview: coding agents need the Brivet desktop app.'
                : workspaceRoot
                  ? `Edits ${shortenHome(workspaceRoot)}`
                  : 'Loading workspace…'}
            </p>
          </div>
        </div>
      ) : (
        <div className="space-y-3">
          <ChiefTranscript thread={thread} {...rest} />
        </div>
      )}
    </div>
  );
}
