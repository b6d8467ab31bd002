// Failures that mean a Brivet's soul model must be set up before it can answer.
import { errorSentence } from '../../../kit/errorSentence';

export const MODEL_SETUP_ERRORS = [
  "Set up this Brivet's model with OpenRouter before sending a message.",
  'Connect OpenRouter in Settings before sending a message.',
  'OpenRouter credential access is paused for this session.',
  'Credential access could not complete. Reconnect OpenRouter in Settings.',
  'OpenRouter rejected the saved key. Reconnect OpenRouter in Settings.',
  'Open the Brivet desktop app to chat using your saved OpenRouter key.',
];

const SETUP_SENTENCES = [
  ...MODEL_SETUP_ERRORS,
  ...MODEL_SETUP_ERRORS.map((sentence) => sentence.replaceAll('OpenRouter', 'Featherless')),
];

export function requiresModelSetup(error: unknown): boolean {
  const sentence = errorSentence(error);
  return SETUP_SENTENCES.some((known) => sentence.includes(known));
}
