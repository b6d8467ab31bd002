const STATUS_TEXTS: Record<string, string> = {
  working: 'Thinking…',
  running: 'Working',
  complete: 'Done',
  done: 'Done',
  sent: 'Saved locally',
};

export function chatStatusText(status: string): string {
  return STATUS_TEXTS[status] ?? status;
}

export interface ChatStatusLabelProps {
  status: string;
  className?: string;
}

export function ChatStatusLabel({ status, className = 'chat-status' }: ChatStatusLabelProps) {
  return (
    <span role="status" className={`${className} ${className}--${status}`}>
      {chatStatusText(status)}
    </span>
  );
}
