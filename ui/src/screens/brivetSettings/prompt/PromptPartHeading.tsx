import { Chip } from '@heroui/react';
import type { ReactNode } from 'react';
import Markdown from 'react-markdown';
import remarkGfm from 'remark-gfm';

export interface PromptPartHeadingProps {
  title: string;
  status: string;
  included: boolean;
  children?: ReactNode;
}

/** A part's title with its "Included" or "Not sent" status. */
export function PromptPartHeading({ title, status, included, children }: PromptPartHeadingProps) {
  return (
    <div className="flex flex-wrap items-center justify-between gap-2">
      <div className="flex items-center gap-2">
        <h3 className="text-sm font-semibold text-foreground">{title}</h3>
        <Chip size="sm" variant="flat" color={included ? 'success' : 'default'}>
          {status}
        </Chip>
      </div>
      {children}
    </div>
  );
}

/** Markdown text of a prompt part, or the sentence for an empty one. */
export function PromptText({ text, empty }: { text: string; empty: string }) {
  if (text.trim() === '') return <p className="text-sm italic text-default-500">{empty}</p>;
  return (
    <pre className="max-h-80 overflow-auto whitespace-pre-wrap rounded-lg bg-default-100 p-3 font-mono text-xs text-foreground">
      {text}
    </pre>
  );
}

/** Base instructions as their Markdown reads, or the sentence for none. */
export function PromptMarkdown({ text, empty }: { text: string; empty: string }) {
  if (text.trim() === '') return <p className="text-sm italic text-default-500">{empty}</p>;
  return (
    <div className="max-h-80 overflow-auto rounded-lg bg-default-100 p-3 text-sm text-foreground [&_code]:font-mono [&_code]:text-xs [&_h1]:text-base [&_h1]:font-semibold [&_h2]:font-semibold [&_li]:ms-4 [&_ol]:list-decimal [&_p]:my-1 [&_ul]:list-disc">
      <Markdown remarkPlugins={[remarkGfm]}>{text}</Markdown>
    </div>
  );
}
