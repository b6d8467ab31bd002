import { Button } from '@heroui/react';
import type { ReactNode } from 'react';

export interface RailButtonProps {
  label: string;
  pressed?: boolean;
  disabled?: boolean;
  onPress: () => void;
  children: ReactNode;
  className?: string;
}

/** One square button of the rail, named in its tooltip. */
export function RailButton({ label, pressed, disabled, onPress, children, className }: RailButtonProps) {
  return (
    <div className="relative flex w-full justify-center">
      {pressed && <span aria-hidden className="absolute top-2 bottom-2 left-0 w-1 rounded-r-full bg-primary" />}
      <Button
        isIconOnly
        variant="light"
        aria-label={label}
        title={label}
        aria-pressed={pressed === undefined ? undefined : pressed}
        isDisabled={disabled}
        onPress={onPress}
        className={`h-11 w-11 min-w-11 rounded-xl text-default-600 data-[hover=true]:bg-default-200/70 data-[hover=true]:text-foreground ${
          pressed ? 'bg-default-200 text-foreground dark:bg-default-100' : ''
        } ${className ?? ''}`}
      >
        {children}
      </Button>
    </div>
  );
}
