import { Accordion, AccordionItem } from '@heroui/react';
import { memo, useMemo } from 'react';
import { parseToolConversation } from './toolTranscript';
import type { MessageStatus } from '../journal/records';
import { MarkdownBody } from './MarkdownBody';
import type { Reference } from './mentionPattern';
import { EXCHANGE_STATUS_LABELS, exchangeKeys, toolLabel } from './toolSections';

export interface ToolConversationMessageProps {
  id: string;
  brivetName: string;
  body: string;
  status: MessageStatus;
  references?: readonly Reference[];
  onOpenReference: (href: string) => void;
}

function ToolConversationView({
  id,
  brivetName,
  body,
  status,
  references,
  onOpenReference,
}: ToolConversationMessageProps) {
  const conversation = useMemo(() => parseToolConversation(body), [body]);
  const keys = useMemo(() => (conversation ? exchangeKeys(id, conversation.exchanges) : []), [id, conversation]);
  if (!conversation) {
    return <MarkdownBody body={body} role="assistant" references={references} onOpenReference={onOpenReference} />;
  }
  const { exchanges, reply } = conversation;
  const last = exchanges.at(-1);
  const allComplete = exchanges.every((exchange) => exchange.status === 'complete');
  return (
    <div className="flex flex-col gap-2">
      <div role="group" aria-label={`${brivetName}'s tool requests and results`}>
        <Accordion selectionMode="multiple" variant="bordered" isCompact>
          {exchanges.map((exchange, index) => {
            const label = toolLabel(exchange.tool);
            const statusLabel = EXCHANGE_STATUS_LABELS[exchange.status];
            return (
              <AccordionItem
                key={keys[index]}
                aria-label={`${label} · ${statusLabel} · ${exchange.model}. Requested task and tool result.`}
                title={`${label} · ${statusLabel}`}
                subtitle={exchange.model}
              >
                <h4 className="text-xs font-semibold uppercase text-default-500">Requested task</h4>
                <p className="mb-2 whitespace-pre-wrap text-sm">{exchange.prompt}</p>
                <h4 className="text-xs font-semibold uppercase text-default-500">{label} result</h4>
                <p className="whitespace-pre-wrap text-sm">
                  {exchange.status === 'running'
                    ? 'Waiting for tool output…'
                    : exchange.output.trim() === ''
                      ? 'No tool output was recorded.'
                      : exchange.output}
                </p>
              </AccordionItem>
            );
          })}
        </Accordion>
      </div>
      {reply.trim() !== '' ? (
        <section aria-label={`${brivetName}’s response`}>
          <h4 className="text-xs font-semibold text-default-500">{brivetName}’s response</h4>
          <MarkdownBody body={reply} role="assistant" references={references} onOpenReference={onOpenReference} />
        </section>
      ) : status === 'working' && allComplete ? (
        <p className="text-sm text-default-500">
          {`${last ? toolLabel(last.tool) : 'The tool'} finished. ${brivetName} is preparing a response…`}
        </p>
      ) : status === 'complete' ? (
        <p className="text-sm text-default-500">No follow-up response was recorded.</p>
      ) : null}
    </div>
  );
}

/** A Brivet's reply that may hold its requests to coding tools and their results. */
export const ToolConversationMessage = memo(ToolConversationView);
