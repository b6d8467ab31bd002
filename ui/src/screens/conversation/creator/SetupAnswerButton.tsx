import { Button } from '@heroui/react';
import { useRef, useState, type ReactNode } from 'react';

export type AnswerSender = (text: string) => Promise<boolean>;

export interface SetupAnswerState {
  busy: boolean;
  done: boolean;
  error: string | undefined;
  /** Sends once; a second click while busy is ignored, and after a success the card stays disabled. */
  answer: (text: string, refusal: string) => Promise<void>;
}

export function useSetupAnswer(send: AnswerSender): SetupAnswerState {
  const [busy, setBusy] = useState(false);
  const [done, setDone] = useState(false);
  const [error, setError] = useState<string>();
  const running = useRef(false);
  return {
    busy,
    done,
    error,
    answer: async (text, refusal) => {
      if (running.current || done) return;
      running.current = true;
      setBusy(true);
      setError(undefined);
      try {
        if (await send(text)) setDone(true);
        else setError(refusal);
      } catch {
        setError(refusal);
      } finally {
        running.current = false;
        setBusy(false);
      }
    },
  };
}

export function SetupButton(props: {
  id?: string;
  onPress: () => void;
  disabled: boolean;
  primary?: boolean;
  children: ReactNode;
}) {
  return (
    <Button
      id={props.id}
      size="sm"
      radius="sm"
      color={props.primary ? 'primary' : 'default'}
      variant={props.primary ? 'solid' : 'flat'}
      isDisabled={props.disabled}
      onPress={props.onPress}
    >
      {props.children}
    </Button>
  );
}
