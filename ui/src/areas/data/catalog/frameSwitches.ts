// Each hosted provider can be switched off as a whole. The switch is on
// unless the user turned it off, so a device that never touched it keeps both
// providers.
import { readStoredJson, writeStoredJson } from '../../../kit/storage';
import { createStore } from '../../../kit/store';
import { useStore } from '../../../kit/useStore';

export type HostedFrame = 'openrouter' | 'featherless';

const SWITCH_KEYS: Readonly<Record<HostedFrame, string>> = {
  openrouter: 'brivet:openrouter-frame-installed',
  featherless: 'brivet:featherless-frame-installed',
};

function readSwitch(frame: HostedFrame): boolean {
  return readStoredJson<unknown>(SWITCH_KEYS[frame], true) !== false;
}

// Counts changes; the switches themselves are read from storage each time, so
// another window's change is seen on the next read.
const changes = createStore(0);

export function frameInstalled(frame: HostedFrame): boolean {
  return readSwitch(frame);
}

export function setFrameInstalled(frame: HostedFrame, on: boolean): void {
  writeStoredJson(SWITCH_KEYS[frame], on);
  changes.setState((count) => count + 1);
}

export function subscribeFrameSwitches(listener: () => void): () => void {
  return changes.subscribe(listener);
}

export const openRouterInstalled = (): boolean => frameInstalled('openrouter');
export const featherlessInstalled = (): boolean => frameInstalled('featherless');
export const setOpenRouterInstalled = (on: boolean): void => setFrameInstalled('openrouter', on);
export const setFeatherlessInstalled = (on: boolean): void => setFrameInstalled('featherless', on);

export function useOpenRouterInstalled(): boolean {
  useStore(changes, (count) => count);
  return openRouterInstalled();
}

export function useFeatherlessInstalled(): boolean {
  useStore(changes, (count) => count);
  return featherlessInstalled();
}
