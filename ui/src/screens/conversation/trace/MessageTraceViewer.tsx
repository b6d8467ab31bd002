import {
  Accordion,
  AccordionItem,
  Button,
  Modal,
  ModalBody,
  ModalContent,
  ModalFooter,
  ModalHeader,
  Spinner,
} from '@heroui/react';
import { useEffect, useState } from 'react';
import type { ChatScope } from '../../../areas/data/journal/records';
import {
  readRequestTraces,
  subscribeRequestTraces,
  type RequestTrace,
} from '../../../areas/data/journal/requestTraces';
import { errorMessage } from '../../../kit/errorMessage';
import { copyText } from '../../../kit/clipboard';
import { formatMessageTime } from '../MessageItem';
import { prettyJson, traceCountLabel, traceInputs } from './traceInputs';

export interface MessageTraceViewerProps {
  scope: ChatScope;
  conversationId: string;
  messageId: string;
  onClose: () => void;
}

type TraceLoad =
  { status: 'loading' } | { status: 'ready'; traces: RequestTrace[] } | { status: 'failed'; reason: string };

function useTraces(scope: ChatScope, conversationId: string, messageId: string): TraceLoad {
  const [state, setState] = useState<TraceLoad>({ status: 'loading' });
  useEffect(() => {
    let generation = 0;
    const load = () => {
      generation += 1;
      const mine = generation;
      readRequestTraces(scope, conversationId, messageId).then(
        (traces) => mine === generation && setState({ status: 'ready', traces }),
        (error: unknown) => mine === generation && setState({ status: 'failed', reason: errorMessage(error) }),
      );
    };
    load();
    const stop = subscribeRequestTraces(load);
    return () => {
      generation += 1;
      stop();
    };
  }, [scope, conversationId, messageId]);
  return state;
}

function TraceInputsView({ body }: { body: unknown }) {
  const inputs = traceInputs(body);
  if (inputs.kind === 'messages') {
    return (
      <div className="flex flex-col gap-2">
        {inputs.sections.map((section, index) => (
          <section key={index} className="rounded-medium border border-divider">
            <h5 className="border-b border-divider px-3 py-1 text-xs font-semibold text-default-600">
              {section.title}
            </h5>
            <pre className="max-h-64 overflow-auto whitespace-pre-wrap break-words p-3 text-xs">{section.text}</pre>
          </section>
        ))}
      </div>
    );
  }
  return (
    <pre className="max-h-64 overflow-auto whitespace-pre-wrap break-words rounded-medium bg-default-50 p-3 text-xs">
      {inputs.text}
    </pre>
  );
}

/** Everything a reply's model requests were given, as it was saved before sending. */
export function MessageTraceViewer({ scope, conversationId, messageId, onClose }: MessageTraceViewerProps) {
  const load = useTraces(scope, conversationId, messageId);
  const [copyStatus, setCopyStatus] = useState('');
  const copy = (value: unknown) =>
    copyText(prettyJson(value)).then(
      () => setCopyStatus('Copied JSON.'),
      (error: unknown) => setCopyStatus(errorMessage(error)),
    );

  return (
    <Modal isOpen onClose={onClose} size="4xl" scrollBehavior="inside">
      <ModalContent>
        <ModalHeader className="flex flex-col gap-1">
          Message trace
          <span className="text-sm font-normal text-default-500">
            Saved request inputs for this interaction, including additional model calls and retries.
          </span>
        </ModalHeader>
        <ModalBody>
          {load.status === 'loading' ? (
            <div className="flex items-center gap-2 text-sm text-default-500">
              <Spinner size="sm" /> Loading request traces…
            </div>
          ) : load.status === 'failed' ? (
            <p role="alert" className="text-sm text-danger">
              Could not load request traces: {load.reason}
            </p>
          ) : load.traces.length === 0 ? (
            <p className="text-sm text-default-500">
              No saved request trace for this message. It may predate trace capture or may not have started a model
              request. Earlier requests cannot be reconstructed.
            </p>
          ) : (
            <>
              <p className="text-sm text-default-600">{traceCountLabel(load.traces.length)}</p>
              <Accordion selectionMode="multiple" variant="splitted" defaultExpandedKeys={[load.traces[0]!.id]}>
                {load.traces.map((trace, index) => (
                  <AccordionItem key={trace.id} title={`Request ${index + 1} · ${trace.provider} · ${trace.model}`}>
                    <dl className="mb-3 grid grid-cols-[max-content_1fr] gap-x-4 gap-y-1 text-sm">
                      <dt className="text-default-500">Stage</dt>
                      <dd>{trace.stage}</dd>
                      <dt className="text-default-500">Brivet ID</dt>
                      <dd className="font-mono text-xs">{trace.brivetId}</dd>
                      <dt className="text-default-500">Captured</dt>
                      <dd>{formatMessageTime(trace.occurredAt)}</dd>
                      <dt className="text-default-500">Request ID</dt>
                      <dd className="font-mono text-xs">{trace.requestId}</dd>
                      {trace.endpoint && (
                        <>
                          <dt className="text-default-500">Endpoint</dt>
                          <dd className="font-mono text-xs">{trace.endpoint}</dd>
                        </>
                      )}
                    </dl>
                    <p className="mb-3 text-xs text-default-500">
                      {trace.transport === 'cli'
                        ? 'Exact input handed from Brivet to the CLI. The CLI’s own downstream requests to its model provider are not exposed here.'
                        : 'Request body captured for provider dispatch. Authentication headers are not included. A saved trace does not confirm the provider received the request.'}
                    </p>
                    <h4 className="mb-1 text-sm font-semibold">Request inputs</h4>
                    <TraceInputsView body={trace.body} />
                    <h4 className="mb-1 mt-3 text-sm font-semibold">Full request JSON</h4>
                    <pre className="max-h-64 overflow-auto rounded-medium bg-default-50 p-3 text-xs">
                      {prettyJson(trace.body)}
                    </pre>
                    <Button size="sm" variant="flat" className="mt-2" onPress={() => void copy(trace.body)}>
                      Copy request JSON
                    </Button>
                  </AccordionItem>
                ))}
              </Accordion>
            </>
          )}
        </ModalBody>
        <ModalFooter className="items-center">
          <span role="status" className="mr-auto text-sm text-default-500">
            {copyStatus}
          </span>
          <Button
            variant="flat"
            isDisabled={load.status !== 'ready' || load.traces.length === 0}
            onPress={() => load.status === 'ready' && void copy(load.traces)}
          >
            Copy all traces
          </Button>
          <Button color="primary" onPress={onClose}>
            Close
          </Button>
        </ModalFooter>
      </ModalContent>
    </Modal>
  );
}
