import { beforeEach, describe, expect, it } from 'vitest';
import { NOTHING_AVAILABLE } from './availability';
import { createConversationEvent } from '../../data/conversations/events';
import { decideFinalReply, type FinalDecisionInput } from './finalDecision';
import { context, general, message, scope } from '../../data/conversations/testing/fixtures';
import { FULL_ACCESS_OWNER_ONLY, USAGE_SCRIPT_OWNER_ONLY } from '../brivet/modelProposedSettings';
import { brivetSettingsSupport } from '../brivet/settingsSupport';
import { OWNER, savePage, type SavePage } from '../brivet/testing/savePages';

const BRIVET = 'brivet-persephone';
const SCRIPT = { executable: 'node', source: 'process.stdout.write("{\\"allow\\":true}")' };

let page: SavePage;
beforeEach(async () => {
  localStorage.clear();
  page = await savePage();
});

/** A manager's request answered with `reply`, decided with the settings support of this build. */
async function decide(reply: string) {
  const snapshot = await page.workspace.getWorkspaceSnapshot();
  const brivet = snapshot.brivets.find((entry) => entry.id === BRIVET)!;
  const event = createConversationEvent(scope, general, message({ id: 'm1', body: '@persephone change it' }));
  const input: FinalDecisionInput = {
    context: context(general, { event }),
    brivet,
    event,
    finalText: reply,
    availability: { ...NOTHING_AVAILABLE, settings: true },
    directlyAddressed: true,
    addressed: true,
    effectiveExtroversion: 0,
    behaviorNodes: [],
    messages: [],
    usesDefaultTemplate: true,
    historyUpToEvent: [event.message],
    signal: new AbortController().signal,
  };
  const support = brivetSettingsSupport({
    brivet,
    actorId: OWNER,
    signal: input.signal,
    save: page.saves.setBrivetSettings,
  });
  return decideFinalReply(input, { modelStep: async () => '', settings: support });
}

describe('a settings reply in a conversation turn', () => {
  it('saves an explained change as a version and confirms it', async () => {
    const before = page.messages(BRIVET).length;
    const decision = await decide(
      '{"message":"Lowering it.","settings":{"extroversion":12,"usagePolicy":{"maxTokens":5}}}',
    );
    expect(decision).toMatchObject({ kind: 'post', posted: 'settings', text: 'Lowering it.\n\nSettings saved.' });
    expect(page.messages(BRIVET)).toHaveLength(before + 1);
    expect(page.messages(BRIVET).at(-1)).toBe(`Update Brivet settings (${OWNER})`);
    const saved = page.workspace.loadWorkspace().brivets.find((entry) => entry.id === BRIVET)!;
    expect(saved).toMatchObject({ extroversion: 12, usagePolicy: { maxTokens: 5 } });
  });

  it.each([
    ['a usage script', { usagePolicy: { script: SCRIPT } }, USAGE_SCRIPT_OWNER_ONLY],
    ['a usage script beside a limit', { usagePolicy: { maxTokens: 5, script: SCRIPT } }, USAGE_SCRIPT_OWNER_ONLY],
    ['full access for a coding tool', { tools: [{ tool: 'codex', access: 'full-access' }] }, FULL_ACCESS_OWNER_ONLY],
  ])('refuses %s and commits nothing', async (_name, settings, sentence) => {
    const before = page.messages(BRIVET).length;
    await expect(decide(JSON.stringify({ message: 'Done.', settings }))).rejects.toThrow(sentence);
    expect(page.messages(BRIVET)).toHaveLength(before);
    expect(
      page.host.callsOf('brivet_version_save').filter((call) => (call.brivet as { id: string }).id === BRIVET),
    ).toEqual([]);
  });
});
