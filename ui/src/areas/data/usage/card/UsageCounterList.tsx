import type { UsageSummary } from '../../../../native/records/usage';

const COUNTERS: readonly { label: string; key: keyof UsageSummary }[] = [
  { label: 'Tokens charged', key: 'tokens' },
  { label: 'Tokens · last hour', key: 'tokensHour' },
  { label: 'Events consumed', key: 'events' },
  { label: 'Events · last hour', key: 'eventsHour' },
  { label: 'CLI runs · last hour', key: 'cliRunsHour' },
];

/** The counters of a loaded summary, in the reader's number format. */
export function UsageCounterList({ summary }: { summary: UsageSummary }) {
  return (
    <dl id="brivet-usage-counters" className="flex flex-wrap gap-x-8 gap-y-4">
      {COUNTERS.map((counter) => (
        <div key={counter.key} className="flex flex-col">
          <dt className="text-xs text-foreground/65">{counter.label}</dt>
          <dd className="text-lg font-semibold tabular-nums text-foreground" data-counter={counter.key}>
            {summary[counter.key].toLocaleString()}
          </dd>
        </div>
      ))}
    </dl>
  );
}
