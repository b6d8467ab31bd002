import { useRef, useState } from 'react';
import { errorMessage } from '../../../kit/errorMessage';
import { SetupButton, useSetupAnswer, type AnswerSender } from './SetupAnswerButton';
import { SKIP_QUESTION_MESSAGE } from './setupNamer';

/** "Use Brivet Creator from here": collects the interview's details and opens the form; one run at a time. */
export function useOpenCreator(open: () => Promise<void>) {
  const [preparing, setPreparing] = useState(false);
  const [error, setError] = useState<string>();
  const running = useRef(false);
  return {
    preparing,
    error,
    run: async () => {
      if (running.current) return;
      running.current = true;
      setPreparing(true);
      setError(undefined);
      try {
        await open();
      } catch (failure) {
        setError(errorMessage(failure));
      } finally {
        running.current = false;
        setPreparing(false);
      }
    },
  };
}

export function OpenCreatorButton({
  preparing,
  disabled,
  onPress,
}: {
  preparing: boolean;
  disabled: boolean;
  onPress: () => void;
}) {
  return (
    <SetupButton disabled={disabled || preparing} onPress={onPress}>
      {preparing ? 'Preparing Brivet Creator…' : 'Use Brivet Creator from here'}
    </SetupButton>
  );
}

export interface SetupQuestionActionsProps {
  send: AnswerSender;
  onOpenCreator: () => Promise<void>;
  /** Another control of the same card is sending. */
  disabled?: boolean;
}

/** The two ways out of any setup question: skip it, or finish in the form. */
export function SetupQuestionActions({ send, onOpenCreator, disabled = false }: SetupQuestionActionsProps) {
  const skip = useSetupAnswer(send);
  const creator = useOpenCreator(onOpenCreator);
  const error = skip.error ?? creator.error;
  return (
    <div className="flex flex-col gap-2">
      {error && (
        <p role="alert" className="text-sm text-danger">
          {error}
        </p>
      )}
      <div role="group" aria-label="Setup question actions" className="flex flex-wrap gap-2">
        <SetupButton
          disabled={disabled || skip.busy || skip.done || creator.preparing}
          onPress={() => void skip.answer(SKIP_QUESTION_MESSAGE, 'Skip was not sent. Try again.')}
        >
          Skip
        </SetupButton>
        <OpenCreatorButton
          preparing={creator.preparing}
          disabled={disabled || skip.busy || skip.done}
          onPress={() => void creator.run()}
        />
      </div>
    </div>
  );
}
