// The OpenRouter frame: whether hosted OpenRouter souls are offered at all.
import { frameSwitch } from './frameSwitch';

const openRouter = frameSwitch('brivet:openrouter-frame-installed');

export const openRouterInstalled = openRouter.installed;
export const setOpenRouterInstalled = openRouter.setInstalled;
export const subscribeOpenRouterInstalled = openRouter.subscribe;
export const useOpenRouterInstalled = openRouter.useInstalled;
