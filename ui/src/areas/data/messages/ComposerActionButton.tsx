import { Button, type ButtonProps } from '@heroui/react';
import { LuListPlus, LuSendHorizontal, LuSquare } from 'react-icons/lu';

const LABELS = { send: 'Send message', queue: 'Queue message', stop: 'Stop reply' } as const;

export interface ComposerActionButtonProps extends Omit<ButtonProps, 'children'> {
  action: keyof typeof LABELS;
}

/** The composer's send, queue or stop button. */
export function ComposerActionButton({ action, ...props }: ComposerActionButtonProps) {
  const label = LABELS[action];
  const icon =
    action === 'send' ? (
      <LuSendHorizontal aria-hidden className="size-4" />
    ) : action === 'queue' ? (
      <LuListPlus aria-hidden className="size-4" />
    ) : (
      <LuSquare aria-hidden className="size-3.5 fill-current" />
    );
  return (
    <Button
      isIconOnly
      size="sm"
      radius="full"
      color={action === 'stop' ? 'default' : 'primary'}
      aria-label={label}
      title={action === 'stop' ? 'Stop (Esc)' : `${label} (Enter)`}
      {...props}
    >
      {icon}
    </Button>
  );
}
