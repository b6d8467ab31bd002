import { act, cleanup, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { AgentEntry, PanelEvent, Thread } from '../../areas/behaviour/chief/panelThreads';
import { ChiefTranscript } from './ChiefTranscript';

const line = (text: string): PanelEvent => ({ kind: 'raw', text });

function thread(status: AgentEntry['status'], events: PanelEvent[]): Thread {
  const entry: AgentEntry = {
    id: 'agent-1',
    role: 'agent',
    agent: 'codex',
    events,
    status,
    changedFiles: [],
    exitCode: null,
  };
  return { id: 'thread-1', title: 'Fix', createdAt: 0, updatedAt: 0, entries: [entry] };
}

function Transcript({ value }: { value: Thread }) {
  return <ChiefTranscript thread={value} installed={() => true} canRetry={false} onDebug={vi.fn()} onRetry={vi.fn()} />;
}

const animated = () => document.querySelector('.cos-thinking [aria-hidden]') !== null;

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('the running agent’s "Thinking…"', () => {
  it('animates only once the agent has printed nothing for a second', () => {
    const view = render(<Transcript value={thread('running', [line('one')])} />);
    expect(document.querySelector('.cos-thinking')?.textContent).toBe('Thinking…');
    expect(animated()).toBe(false);
    act(() => {
      vi.advanceTimersByTime(999);
    });
    expect(animated()).toBe(false);
    act(() => {
      vi.advanceTimersByTime(1);
    });
    expect(animated()).toBe(true);

    // A new line stills it again until the agent is quiet once more.
    view.rerender(<Transcript value={thread('running', [line('one'), line('two')])} />);
    expect(animated()).toBe(false);
    act(() => {
      vi.advanceTimersByTime(1_000);
    });
    expect(animated()).toBe(true);
  });

  it('is gone once the run ends', () => {
    const view = render(<Transcript value={thread('running', [line('one')])} />);
    act(() => {
      vi.advanceTimersByTime(1_000);
    });
    view.rerender(<Transcript value={thread('done', [line('one')])} />);
    expect(document.querySelector('.cos-thinking')).toBeNull();
  });
});

describe('an agent entry’s words', () => {
  it.each([
    ['running', 'Working'],
    ['done', 'Done'],
    ['failed', 'Failed'],
    ['cancelled', 'Cancelled'],
    ['stopped', 'Stopped'],
    ['interrupted', 'Interrupted'],
  ] as const)('names the state %s "%s", and plain output as output', (status, text) => {
    render(<Transcript value={thread(status, [line('one')])} />);
    expect(document.querySelector('.cos-status')?.textContent).toBe(text);
    expect(document.querySelector('.cos-event-kind')?.textContent).toBe('Output');
  });
});
