// The conversation engine. Other areas load it lazily and use these names.
export { BrivetChatSession } from './session';
export { brivetChatSession } from './registry';
export { inferenceMessages } from './inferenceMessages';
export { requiresModelSetup } from './modelSetup';
