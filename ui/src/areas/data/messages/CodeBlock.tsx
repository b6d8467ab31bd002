import { useEffect, useRef, useState } from 'react';
import { LuCopy } from 'react-icons/lu';
import { copyText } from '../../../kit/clipboard';

const STATUS_MS = 1_800;

export interface CodeBlockProps {
  language: string | undefined;
  code: string;
}

/** A fenced code block with its language and a copy button. */
export function CodeBlock({ language, code }: CodeBlockProps) {
  const [status, setStatus] = useState<'Copy' | 'Copied' | 'Copy failed'>('Copy');
  const timer = useRef<number | undefined>(undefined);
  useEffect(() => () => window.clearTimeout(timer.current), []);

  const copy = () => {
    const settle = (next: typeof status) => {
      setStatus(next);
      window.clearTimeout(timer.current);
      timer.current = window.setTimeout(() => setStatus('Copy'), STATUS_MS);
    };
    copyText(code.replace(/\n$/, '')).then(
      () => settle('Copied'),
      () => settle('Copy failed'),
    );
  };

  return (
    <div className="chat-code-block my-2 overflow-hidden rounded-medium border border-divider bg-default-50">
      <div className="flex items-center justify-between border-b border-divider px-3 py-1 text-xs text-default-500">
        <span className="font-mono">{language ?? 'Code'}</span>
        <button
          type="button"
          aria-label={`Copy ${language ?? 'code'} block`}
          onClick={copy}
          className="inline-flex items-center gap-1 rounded-small px-1.5 py-0.5 outline-none hover:bg-default-200 focus-visible:ring-2 focus-visible:ring-focus"
        >
          <LuCopy aria-hidden className="size-3" />
          {status}
        </button>
      </div>
      <pre className="overflow-x-auto p-3 text-[0.8125rem] leading-relaxed">
        <code className="font-mono">{code}</code>
      </pre>
    </div>
  );
}
