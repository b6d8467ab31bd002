import type { Loaded } from '../../../kit/load/useLoad';
import { SettingsCard } from './SettingsCard';
import { formatCount, type BrivetActivity } from './profileFacts';

export interface ActivityCardProps {
  activity: Loaded<BrivetActivity>;
  totalTokens?: number;
}

/** What the Brivet did in the conversations saved on this device. */
export function ActivityCard({ activity, totalTokens }: ActivityCardProps) {
  const facts: [string, string][] = [
    ['Total tokens used', totalTokens === undefined ? 'Not recorded' : totalTokens.toLocaleString()],
    ['Replies', formatCount(activity.value?.replies)],
    ['Conversations', formatCount(activity.value?.conversations)],
  ];
  return (
    <SettingsCard id="brivet-activity" title="Activity">
      <dl className="grid grid-cols-1 gap-3 sm:grid-cols-3">
        {facts.map(([label, value]) => (
          <div key={label} className="rounded-xl bg-default-100 px-4 py-3">
            <dt className="text-xs text-default-500">{label}</dt>
            <dd className="mt-0.5 text-lg font-semibold tabular-nums text-foreground">{value}</dd>
          </div>
        ))}
      </dl>
      <p className="text-xs text-default-500">
        {activity.status === 'failed'
          ? 'Local activity could not be loaded.'
          : 'Activity reflects chat history saved on this device. Tokens include measured chat usage since tracking began; older history and images are excluded.'}
      </p>
    </SettingsCard>
  );
}
