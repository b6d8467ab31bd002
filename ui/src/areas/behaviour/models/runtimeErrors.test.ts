import { describe, expect, it } from 'vitest';
import { UsageDenied } from '../../data/usage';
import {
  classifyRuntimeError,
  isRetryableModelError,
  runtimeErrorSummary,
  type RuntimeErrorCategory,
} from './runtimeErrors';

// The sentences the native side and the model client fail with, and what each means for the attempts.
const SENTENCES: [string, RuntimeErrorCategory][] = [
  // The chat relay: registry, routes, body checks, admission, upstream.
  ['Invalid chat request ID.', 'runtime'],
  ['Chat request state is unavailable.', 'unavailable'],
  ['OpenRouter request cancelled.', 'cancelled'],
  ['Featherless request cancelled.', 'cancelled'],
  ['This chat request is already running.', 'runtime'],
  ['Too many chat replies are running. Stop one or wait for it to finish.', 'runtime'],
  ['A valid native model ID is required.', 'runtime'],
  ["Set up this Brivet's model with OpenRouter before sending a message.", 'unavailable'],
  ["Set up this Brivet's model with Featherless before sending a message.", 'unavailable'],
  ['Invalid saved model setup.', 'runtime'],
  ['A Featherless soul cannot use an OpenRouter model mapping.', 'runtime'],
  ['Could not read saved model setup.', 'runtime'],
  ['Missing messages.', 'runtime'],
  ['Missing output token allowance.', 'runtime'],
  ['Unsupported chat reasoning options.', 'runtime'],
  ["The chat model does not match this Brivet's saved OpenRouter model.", 'runtime'],
  ['This conversation is too large to send. Start a new chat.', 'runtime'],
  ['Specify one output token allowance.', 'runtime'],
  ['Usage authorization failed.', 'policy'],
  ['Missing usage reservation.', 'policy'],
  ['Invalid or already used usage authorization.', 'policy'],
  ['Usage state is unavailable.', 'policy'],
  ['OpenRouter timed out. Try again.', 'timeout'],
  ['Could not initialize OpenRouter chat.', 'runtime'],
  ['Could not reach OpenRouter. Check your connection and try again.', 'unavailable'],
  ['OpenRouter returned a redirect; the chat request was stopped.', 'runtime'],
  ['OpenRouter rejected the saved key. Reconnect OpenRouter in Settings.', 'credentials'],
  ['OpenRouter needs more credits before it can reply.', 'credits'],
  ['This model is currently unavailable on OpenRouter. Review its model setup.', 'unavailable'],
  ['This conversation is too large for OpenRouter. Start a new chat.', 'runtime'],
  ['OpenRouter is rate limiting requests. Wait a moment and try again.', 'rate-limit'],
  ['OpenRouter is temporarily unavailable. Try again shortly.', 'unavailable'],
  ['OpenRouter could not accept this chat request. Check the model setup and try again.', 'runtime'],
  ['OpenRouter did not return a streaming chat response. Try again.', 'unavailable'],
  ['OpenRouter timed out while replying. Try again.', 'timeout'],
  ["OpenRouter's reply was interrupted. Try again.", 'unavailable'],
  ["OpenRouter's reply exceeded the size limit. Start a new chat to continue.", 'runtime'],
  ['The chat view closed while the reply was arriving.', 'runtime'],
  [
    'Featherless authentication does not allow access to this model. Check your plan and Hugging Face model access.',
    'credentials',
  ],
  [
    'This Featherless model is unavailable while cold or loading. Warm it on Featherless or choose another model, then retry.',
    'unavailable',
  ],
  ['Featherless is rate limiting concurrent requests. Wait for another request to finish, then retry.', 'rate-limit'],
  ['Featherless could not accept this chat request (HTTP 400). Try again or review the model setup.', 'runtime'],
  ['Featherless could not accept this chat request (HTTP 502). Try again or review the model setup.', 'unavailable'],
  // Keys.
  ['Connect OpenRouter in Settings before sending a message.', 'credentials'],
  ['Credential access could not complete. Reconnect OpenRouter in Settings.', 'credentials'],
  [
    'OpenRouter credential access is paused for this session. Open key settings and choose Use locally saved key to try again.',
    'credentials',
  ],
  ['Credential access is unavailable for this session. Restart Brivet to try again.', 'credentials'],
  // Usage.
  ['Hourly event limit reached.', 'policy'],
  ['Denied by local usage script.', 'policy'],
  ['Local usage ledger is full. Wait for old entries to expire.', 'policy'],
  ['CLI use is blocked because this Brivet has a token budget and CLI tokens cannot yet be metered.', 'policy'],
  ['Usage admission failed.', 'policy'],
  // Local model replies.
  ['Invalid local model URL.', 'runtime'],
  ['Local models require a localhost server URL without credentials.', 'credentials'],
  ['Invalid local model request.', 'runtime'],
  ['Invalid local output token allowance.', 'runtime'],
  ['Could not reach the local model server. Start Ollama or transformers serve and check its URL.', 'unavailable'],
  ['Local model server returned HTTP 404. Check the model ID and server configuration.', 'unavailable'],
  ['Local model server returned HTTP 503. Check the model ID and server configuration.', 'unavailable'],
  ['Local model server returned HTTP 401. Check the model ID and server configuration.', 'credentials'],
  ['Local model server returned HTTP 403. Check the model ID and server configuration.', 'credentials'],
  ['Local model server returned HTTP 429. Check the model ID and server configuration.', 'rate-limit'],
  ['Local model server returned HTTP 400. Check the model ID and server configuration.', 'runtime'],
  ['Local model response is too large.', 'runtime'],
  ['Local model response was interrupted.', 'unavailable'],
  ['Local model did not complete its reply. Check its generation limits.', 'runtime'],
  ['Local model returned no text.', 'unavailable'],
  // The model client itself.
  ['Reply stopped.', 'cancelled'],
  ['Model attempt timed out.', 'timeout'],
  ['No model is configured.', 'runtime'],
  ['The connection ended before the reply finished. Partial text was kept.', 'unavailable'],
  ['The model stopped before completing its reply (length). Partial text was kept.', 'runtime'],
  ['The model returned no text. Try again or choose another soul in Brivet settings.', 'unavailable'],
  ['OpenRouter did not return a response.', 'unavailable'],
  ['Featherless closed the response unexpectedly.', 'runtime'],
  ['Featherless returned an invalid streaming response. Partial text was kept.', 'runtime'],
  ['Command-line souls are unavailable in this version of Brivet.', 'unavailable'],
  ['The request trace could not be saved. The model request was not sent.', 'runtime'],
  ['This local model is unavailable. Choose a registered local Soul from the device’s model catalog.', 'unavailable'],
];

describe('classifying a failure', () => {
  it.each(SENTENCES)('%s', (sentence, category) => {
    expect(classifyRuntimeError(new Error(sentence))).toBe(category);
    // Commands reject with the bare sentence.
    expect(classifyRuntimeError(sentence)).toBe(category);
  });

  it('follows the cause chain a client library wraps around the fetcher’s error', () => {
    const fetcher = new Error('OpenRouter needs more credits before it can reply.');
    const wrapped = new Error('Unexpected HTTP client error', { cause: fetcher });
    expect(classifyRuntimeError(new Error('Request failed', { cause: wrapped }))).toBe('credits');
    // A cause that is not an error leaves the outer message to decide.
    expect(classifyRuntimeError(new Error('Request timed out', { cause: 'x' }))).toBe('timeout');
  });

  it('files a refused reservation under policy, whatever its sentence says', () => {
    expect(classifyRuntimeError(new UsageDenied('OpenRouter timed out.'))).toBe('policy');
    expect(classifyRuntimeError(new Error('wrapped', { cause: new UsageDenied('x') }))).toBe('policy');
  });

  it('matches whole numbers and words, not parts of them', () => {
    expect(classifyRuntimeError('Request 4010 failed')).toBe('runtime');
    expect(classifyRuntimeError('status 5000')).toBe('runtime');
    expect(classifyRuntimeError('status 500')).toBe('unavailable');
    expect(classifyRuntimeError('rate_limit_exceeded')).toBe('rate-limit');
  });

  it('gives each category its summary, and retries only what another model may not share', () => {
    expect(
      ['Reply stopped.', 'Model attempt timed out.', 'OpenRouter needs more credits before it can reply.', 'odd'].map(
        (sentence) => [runtimeErrorSummary(sentence), isRetryableModelError(sentence)],
      ),
    ).toEqual([
      ['The operation was cancelled.', false],
      ['The model request timed out.', true],
      ['Provider credits need attention.', false],
      ['The operation failed in the runtime.', false],
    ]);
  });
});
