import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { errorMessage } from '../../../kit/errorMessage';
import { storedRecord } from '../../data/workspace/testing/pages';
import type { BrivetConfiguration } from '../../data/workspace/types';
import { OWNER, savePage, type SavePage } from './testing/savePages';

beforeEach(() => localStorage.clear());
afterEach(() => delete window.__brivetHost);

const stored = (id: string) => storedRecord().state.brivets.find((brivet) => brivet.id === id)!;
const RECONCILE_CHANGED = 'This Brivet or workspace changed while reconciling its behavior tree. Reload before saving.';
const tree = {
  version: 1,
  nodes: [
    { id: 's', kind: 'scenario', text: 'When asked', position: { x: 0, y: 0 } },
    { id: 'r', kind: 'response', text: 'Answer', position: { x: 1, y: 0 } },
  ],
  edges: [{ id: 'e', source: 's', target: 'r' }],
};

describe('setBrivetSettings', () => {
  it('commits a manager’s change under the actor’s name, stores it and tells listeners', async () => {
    const page = await savePage();
    const listener = vi.fn();
    page.workspace.subscribeBrivetSettings(listener);
    const owners = await page.saves.setBrivetSettings(
      'brivet-hermes',
      { extroversion: 40, voice: null },
      stored('brivet-hermes'),
    );
    expect(owners).toEqual(stored('brivet-hermes'));
    expect(owners.extroversion).toBe(40);
    await page.saves.setBrivetSettings('brivet-hermes', { contention: 5 }, stored('brivet-hermes'), page.chiefId);
    expect(page.messages('brivet-hermes')).toEqual([
      'Initial Brivet configuration',
      `Update Brivet settings (${OWNER})`,
      `Update Brivet settings (${page.chiefId})`,
    ]);
    expect(listener).toHaveBeenCalledTimes(2);
    expect(storedRecord().state.orgChart.find((entry) => entry.id === 'brivet-hermes')).toMatchObject({
      contention: 5,
    });
  });

  it.each([
    ['an invalid setting', { handle: 'Ops' }, 'expected', undefined, 'Invalid handle.'],
    [
      'a stale expected Brivet',
      { title: 'x' },
      'stale',
      undefined,
      'This Brivet changed. Reload before saving settings.',
    ],
    ['no expected Brivet', { title: 'x' }, 'none', undefined, 'This Brivet changed. Reload before saving settings.'],
    [
      'an actor who is no manager',
      { title: 'x' },
      'expected',
      'brivet-persephone',
      'Only a hierarchical manager can change these settings.',
    ],
    [
      'a handle somebody has',
      { handle: 'jordan' },
      'expected',
      undefined,
      '@jordan is already taken. Choose another handle.',
    ],
    [
      'a reserved name',
      { displayName: 'Project' },
      'expected',
      undefined,
      'Project is reserved for project references. Choose another name.',
    ],
    [
      'the chief’s title',
      { title: 'chief OF STAFF' },
      'expected',
      undefined,
      'Chief of staff is a protected appointment. Use the appointment control.',
    ],
    [
      'the chief’s role',
      { roleId: 'chief-of-staff' },
      'expected',
      undefined,
      'Chief of staff is a protected appointment. Use the appointment control.',
    ],
  ])('refuses %s before committing', async (_, settings, expectedKind, actor, sentence) => {
    const page = await savePage();
    const hermes = stored('brivet-hermes');
    const expected = { expected: hermes, stale: { ...hermes, title: 'Old' }, none: undefined }[expectedKind];
    await expect(page.saves.setBrivetSettings('brivet-hermes', settings, expected, actor)).rejects.toThrow(
      new Error(sentence),
    );
    expect(page.messages('brivet-hermes')).toEqual(['Initial Brivet configuration']);
  });

  it('keeps its own handle and lets the appointed chief take the chief’s role', async () => {
    const page = await savePage();
    await page.saves.setBrivetSettings(
      'brivet-hermes',
      { handle: 'hermes', displayName: 'Hermes' },
      stored('brivet-hermes'),
    );
    const chief = await page.saves.setBrivetSettings(page.chiefId, { roleId: 'chief-of-staff' }, stored(page.chiefId));
    expect(chief.roleId).toBe('chief-of-staff');
  });

  it.each([
    [
      'the stored Brivet changes',
      (page: SavePage) =>
        page.edit((state) => void (state.brivets.find((b) => b.id === 'brivet-hermes')!.title = 'Edited')),
      RECONCILE_CHANGED,
    ],
    [
      'the actor stops managing it',
      (page: SavePage) =>
        page.edit((state) => void (state.orgChart.find((entry) => entry.id === 'brivet-hermes')!.managerId = OWNER)),
      'Only a hierarchical manager can change these settings.',
    ],
  ])('refuses when %s during the reconciliation', async (_, meanwhile, sentence) => {
    const page: SavePage = await savePage({
      reconcileBehaviorTree: async (_previous, next) => {
        meanwhile(page);
        return next;
      },
    });
    const save = page.saves.setBrivetSettings('brivet-hermes', { woke: true }, stored('brivet-hermes'), page.chiefId);
    await expect(save.catch(errorMessage)).resolves.toBe(sentence);
    expect(page.messages('brivet-hermes')).toEqual(['Initial Brivet configuration']);
  });
});

describe('the owner’s single-field saves', () => {
  it.each([
    ['setBrivetSystemPrompt', 'Update system prompt', 'Be brief.', { systemPrompt: 'Be brief.' }],
    ['setBrivetSoul', 'Change soul model', 'x/y', { soul: 'x/y' }],
    ['setBrivetCodingOutput', 'Change coding output', true, { canPassThroughBrainResults: true }],
    ['setBrivetBrain', 'Change brain', 'codex', { brain: 'codex' }],
  ] as const)('%s commits "%s"', async (name, message, value, expected) => {
    const page = await savePage();
    const save = page.saves[name] as (id: string, value: unknown) => Promise<BrivetConfiguration>;
    expect(await save('brivet-hermes', value)).toMatchObject(expected);
    expect(page.messages('brivet-hermes').at(-1)).toBe(message);
    await expect(save('brivet-gone', value)).rejects.toThrow(new Error('Brivet not found'));
  });

  it('drops the brain model with a new brain only', async () => {
    const page = await savePage();
    await page.saves.setBrivetSettings('brivet-persephone', { brainModel: 'o3' }, stored('brivet-persephone'));
    expect(await page.saves.setBrivetBrain('brivet-persephone', 'codex')).toMatchObject({ brainModel: 'o3' });
    expect(await page.saves.setBrivetBrain('brivet-persephone', 'claude')).not.toHaveProperty('brainModel');
  });

  it('saves a workflow only when valid and when nobody saved another one meanwhile', async () => {
    const page = await savePage();
    await expect(page.saves.setBrivetWorkflow('brivet-hermes', { ...tree, edges: [] }, undefined)).rejects.toThrow(
      'Connect each scenario to an action, decision, or more specific scenario. Connect each action to a scenario or decision.',
    );
    expect(await page.saves.setBrivetWorkflow('brivet-hermes', tree, undefined)).toMatchObject({ workflow: tree });
    await expect(page.saves.setBrivetWorkflow('brivet-hermes', tree, undefined)).rejects.toThrow(
      'This workflow changed in another window. Reload before saving.',
    );
    expect(page.messages('brivet-hermes')).toEqual(['Initial Brivet configuration', 'Update scenario workflow']);
  });

  it('refuses when the Brivet changes during the reconciliation', async () => {
    const page: SavePage = await savePage({
      reconcileBehaviorTree: async (_previous, next) => {
        page.edit((state) => void (state.brivets.find((b) => b.id === 'brivet-hermes')!.title = 'Edited'));
        return next;
      },
    });
    await expect(page.saves.setBrivetSoul('brivet-hermes', 'x/y')).rejects.toThrow(new Error(RECONCILE_CHANGED));
  });
});

describe('restoreBrivet', () => {
  it('commits an earlier version again for a Brivet the owner manages', async () => {
    const page = await savePage();
    await page.saves.setBrivetSoul('brivet-hermes', 'x/y');
    const [, first] = await (
      await import('../../data/versions/versionClient')
    ).brivetVersionHistory(page.workspace.chatScope(page.workspace.loadWorkspace()), 'brivet-hermes');
    expect(await page.saves.restoreBrivet('brivet-hermes', first!.commit)).toMatchObject({ soul: 'hermes-4' });
    expect(stored('brivet-hermes').soul).toBe('hermes-4');
    expect(page.messages('brivet-hermes').at(-1)).toBe('Restore version 1.0.0');
    await expect(page.saves.restoreBrivet('brivet-gone', first!.commit)).rejects.toThrow(new Error('Brivet not found'));
    page.edit((state) => {
      state.orgChart.find((entry) => entry.id === 'brivet-hermes')!.managerId = 'nobody';
    });
    await expect(page.saves.restoreBrivet('brivet-hermes', first!.commit)).rejects.toThrow(
      'Only a hierarchical manager can restore these settings.',
    );
  });
});
