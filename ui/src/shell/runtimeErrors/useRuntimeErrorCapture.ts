import { useEffect, useRef } from 'react';
import { listen } from '../../native';
import { chatScope } from '../../areas/data/workspace/scope';
import type { DerivedWorkspaceSnapshot } from '../../areas/data/workspace/types';
import { cliRunFailure, uncaughtError } from './cliRunFailure';
import { DEFAULT_RUNTIME_ERROR_PORTS } from './defaultRuntimeErrorPorts';
import { RuntimeErrorReporter, type RuntimeErrorPorts } from './runtimeErrorReports';

/**
 * While the shell is mounted, reports every uncaught error and unhandled
 * rejection of the page, and every failed workspace command-line run, to the
 * Chief of Staff of the workspace shown. Nothing is reported before a
 * workspace has loaded.
 */
export function useRuntimeErrorCapture(
  snapshot: DerivedWorkspaceSnapshot | undefined,
  ports: RuntimeErrorPorts = DEFAULT_RUNTIME_ERROR_PORTS,
): void {
  const latest = useRef(snapshot);
  useEffect(() => {
    latest.current = snapshot;
  });

  useEffect(() => {
    const reporter = new RuntimeErrorReporter(ports);
    const capture = (error: unknown) => {
      const shown = latest.current;
      if (shown) void reporter.capture(chatScope(shown), error);
    };
    const onError = (event: ErrorEvent) => {
      const error = uncaughtError(event);
      if (error !== undefined) capture(error);
    };
    const onRejection = (event: PromiseRejectionEvent) => capture(event.reason);
    window.addEventListener('error', onError);
    window.addEventListener('unhandledrejection', onRejection);
    // Outside the desktop window no run ever ends: listening is a no-op there.
    const stopListening = listen('chief-of-staff://done', (done) => {
      const failure = cliRunFailure(done);
      if (failure) capture(failure);
    });
    return () => {
      reporter.stop();
      window.removeEventListener('error', onError);
      window.removeEventListener('unhandledrejection', onRejection);
      stopListening();
    };
  }, [ports]);
}
