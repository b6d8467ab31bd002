import { useEffect, useState } from 'react';
import type { ChatScope } from '../../journal/records';
import { errorMessage } from '../../../../kit/errorMessage';
import { USAGE_CHANGED_EVENT, readUsageSummary } from '../usageClient';
import type { UsageSummary } from '../../../../native/records/usage';

const REFRESH_MS = 30_000;

export interface UsageCounters {
  summary?: UsageSummary;
  error: string;
}

/**
 * A Brivet's live usage counters: read now, after every reservation or
 * settlement anywhere in the window, and every 30 seconds. A failed read keeps
 * the last counters beside its sentence.
 */
export function useUsageCounters(scope: ChatScope, brivetId: string): UsageCounters {
  const [counters, setCounters] = useState<UsageCounters>({ error: '' });
  const scopeKey = JSON.stringify(scope);
  useEffect(() => {
    let live = true;
    const read = () => {
      readUsageSummary(JSON.parse(scopeKey) as ChatScope, brivetId).then(
        (summary) => live && setCounters({ summary, error: '' }),
        (error: unknown) => live && setCounters((last) => ({ ...last, error: errorMessage(error) })),
      );
    };
    read();
    window.addEventListener(USAGE_CHANGED_EVENT, read);
    const timer = setInterval(read, REFRESH_MS);
    return () => {
      live = false;
      window.removeEventListener(USAGE_CHANGED_EVENT, read);
      clearInterval(timer);
    };
  }, [scopeKey, brivetId]);
  return counters;
}
