import { Input } from '@heroui/react';
import { USAGE_LIMIT_KEYS, type UsageLimitKey } from '../../../../native/records/usage';
import { isInvalidLimit } from './usageCardDraft';

export type UsageLimitLabels = Record<UsageLimitKey, string>;

/** The usage card's labels. */
export const CARD_LIMIT_LABELS: UsageLimitLabels = {
  maxEvents: 'Total events',
  maxEventsPerHour: 'Events per hour',
  maxTokens: 'Total tokens',
  maxTokensPerHour: 'Tokens per hour',
  maxTokensPerRequest: 'Tokens per model request',
  maxCliRunsPerHour: 'CLI runs per hour',
};

/** The creator form's labels: its request limit reads without "model". */
export const CREATOR_LIMIT_LABELS: UsageLimitLabels = {
  ...CARD_LIMIT_LABELS,
  maxTokensPerRequest: 'Tokens per request',
};

export interface UsageLimitFieldsProps {
  limits: Record<UsageLimitKey, string>;
  disabled: boolean;
  onChange: (key: UsageLimitKey, text: string) => void;
  labels?: UsageLimitLabels;
}

export function UsageLimitFields({ limits, disabled, onChange, labels = CARD_LIMIT_LABELS }: UsageLimitFieldsProps) {
  return (
    <div className="grid grid-cols-1 gap-3 sm:grid-cols-2 lg:grid-cols-3">
      {USAGE_LIMIT_KEYS.map((key) => (
        <Input
          key={key}
          id={`brivet-usage-${key}`}
          // A text field with a numeric keyboard: a number field would hand over typed letters
          // as an empty value, which reads as "Unlimited" and would be saved as such.
          type="text"
          inputMode="numeric"
          autoComplete="off"
          label={labels[key]}
          labelPlacement="outside"
          placeholder="Unlimited"
          value={limits[key]}
          isDisabled={disabled}
          isInvalid={isInvalidLimit(limits[key])}
          onValueChange={(text) => onChange(key, text)}
        />
      ))}
    </div>
  );
}
