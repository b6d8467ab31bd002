import { Chip, Spinner } from '@heroui/react';
import { useLoad } from '../../../kit/load/useLoad';
import { readKeyStatus, type KeyState } from './keyStatus';

const COLOURS: Readonly<Record<KeyState, 'success' | 'default' | 'warning'>> = {
  connected: 'success',
  saved: 'success',
  missing: 'default',
  problem: 'warning',
};

export interface KeyStatusChipProps {
  id?: string;
  provider: string;
  /** Changes whenever the key may have changed, so the status is read again. */
  revision: number;
}

/** The saved key's state for one provider, read from the native side. */
export function KeyStatusChip({ id, provider, revision }: KeyStatusChipProps) {
  const status = useLoad(['key-status', provider, revision], () => readKeyStatus(provider));
  if (status.status === 'loading' && status.value === undefined) {
    return <Spinner id={id} size="sm" aria-label={`Checking the ${provider} key`} />;
  }
  if (status.status === 'failed') {
    return (
      <Chip id={id} size="sm" variant="flat" color="danger" title={status.error}>
        {status.error}
      </Chip>
    );
  }
  const view = status.value!;
  return (
    <Chip id={id} size="sm" variant="dot" color={COLOURS[view.state]} classNames={{ content: 'max-w-64 truncate' }}>
      {view.text}
    </Chip>
  );
}
