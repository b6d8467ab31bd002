import { Input } from '@heroui/react';
import { USAGE_LIMIT_KEYS, type UsageLimitKey } from '../records';
import { isInvalidLimit } from './usageCardDraft';

const LIMIT_LABELS: Record<UsageLimitKey, string> = {
  maxEvents: 'Total events',
  maxEventsPerHour: 'Events per hour',
  maxTokens: 'Total tokens',
  maxTokensPerHour: 'Tokens per hour',
  maxTokensPerRequest: 'Tokens per model request',
  maxCliRunsPerHour: 'CLI runs per hour',
};

export interface UsageLimitFieldsProps {
  limits: Record<UsageLimitKey, string>;
  disabled: boolean;
  onChange: (key: UsageLimitKey, text: string) => void;
}

export function UsageLimitFields({ limits, disabled, onChange }: UsageLimitFieldsProps) {
  return (
    <div className="grid grid-cols-1 gap-3 sm:grid-cols-2 lg:grid-cols-3">
      {USAGE_LIMIT_KEYS.map((key) => (
        <Input
          key={key}
          id={`brivet-usage-${key}`}
          type="number"
          label={LIMIT_LABELS[key]}
          labelPlacement="outside"
          placeholder="Unlimited"
          min={0}
          max={1_000_000_000_000}
          step={1}
          value={limits[key]}
          isDisabled={disabled}
          isInvalid={isInvalidLimit(limits[key])}
          onValueChange={(text) => onChange(key, text)}
        />
      ))}
    </div>
  );
}
