import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { errorMessage } from '../../../kit/errorMessage';
import { storedRecord } from '../../data/workspace/testing/pages';
import type { BrivetConfiguration } from '../../data/workspace/types';
import type { ConfigurationServices, ProjectAssignment } from './configurationServices';
import { USAGE_SCRIPT_OWNER_ONLY } from './modelProposedSettings';
import { OWNER, savePage } from './testing/savePages';

beforeEach(() => localStorage.clear());
afterEach(() => delete window.__brivetHost);

const creation = { name: 'Iris', handle: ' Iris-Ops ', brain: 'codex', soul: 'openai/gpt-5', systemPrompt: 'Help.' };
const INCOMPLETE =
  'was saved, but assignments are incomplete. Retry the same tool request, or use agents.update with this saved agent ID in a later turn.';

const stored = (id: string) => storedRecord().state.brivets.find((brivet) => brivet.id === id);
const entryOf = (id: string) => storedRecord().state.orgChart.find((entry) => entry.id === id);
const membersOf = (channelId: string) => storedRecord().state.conversations.find((c) => c.id === channelId)!;

describe('creating an agent', () => {
  it('commits once with the defaults, a trimmed lower-case handle, the role title, its manager and channels', async () => {
    const page = await savePage();
    const saved = vi.fn();
    page.workspace.subscribeBrivetSettings(saved);
    const result = await page.saves.saveAgentConfiguration(
      { ...creation, roleId: 'cfo', channelIds: ['channel-product'] },
      { requestId: 'req-1' },
    );
    const id = 'brivet-request-req-1';
    expect(result).toEqual({
      saved: true,
      brivet: stored(id),
      managerId: page.chiefId,
      channelIds: ['channel-product'],
      requestId: 'req-1',
    });
    expect(result.brivet).toMatchObject({
      id,
      kind: 'brivet',
      presence: 'online',
      displayName: 'Iris',
      handle: 'iris-ops',
      title: 'Chief Financial Officer',
      autonomy: 'suggest',
      canPassThroughBrainResults: true,
      roleId: 'cfo',
    });
    expect(Date.parse(result.brivet.createdAt!)).not.toBeNaN();
    expect(page.messages(id)).toEqual(['Create Brivet']);
    expect(entryOf(id)?.managerId).toBe(page.chiefId);
    expect(membersOf('channel-product').memberRoles?.[id]).toBe('member');
    expect(saved).toHaveBeenCalledTimes(1);
  });

  it('names a Brivet without a request id by a new UUID, titles it "Custom Brivet" and keeps a brainless one from passing output through', async () => {
    const page = await savePage();
    const { brivet } = await page.saves.saveAgentConfiguration({
      ...creation,
      brain: 'none',
      canPassThroughBrainResults: true,
      brainModel: 'x',
    });
    expect(brivet.id).toMatch(/^brivet-[0-9a-f-]{36}$/);
    expect(brivet).toMatchObject({ title: 'Custom Brivet', canPassThroughBrainResults: false });
    expect(brivet).not.toHaveProperty('brainModel');
  });

  it.each([
    [
      'a missing soul',
      { ...creation, soul: undefined },
      {},
      'Creating an agent requires name, handle, brain, soul and systemPrompt.',
    ],
    ['no object', ['Iris'], {}, 'Agent configuration must be an object.'],
    ['name and displayName', { ...creation, displayName: 'Iris' }, {}, 'Use name only once.'],
    [
      'an inner blank in the handle',
      { ...creation, handle: 'iris ops' },
      {},
      'Use letters, numbers, or hyphens for the handle.',
    ],
    ['a handle that is no text', { ...creation, handle: 7 }, {}, 'Use letters, numbers, or hyphens for the handle.'],
    ['an invalid setting', { ...creation, extroversion: 101 }, {}, 'Invalid extroversion.'],
    [
      'repeated channels',
      { ...creation, channelIds: ['a', 'a'] },
      {},
      'Invalid channel assignments. Use distinct workspace IDs.',
    ],
    [
      'an empty project id',
      { ...creation, projectIds: [''] },
      {},
      'Invalid project assignments. Use distinct workspace IDs.',
    ],
    ['an empty manager', { ...creation, managerId: '' }, {}, 'Choose a workspace manager.'],
    ['a request id with a dot', creation, { requestId: 'a.b' }, 'Invalid agent request ID.'],
    [
      'a usage script from the Chief of Staff',
      { ...creation, usagePolicy: { script: { executable: 'sh', source: 'x' } } },
      'chief',
      USAGE_SCRIPT_OWNER_ONLY,
    ],
  ])('refuses %s and leaves no trace', async (_, configuration, options, sentence) => {
    const page = await savePage();
    const before = localStorage.getItem('brivet.workspace.local.v1');
    const actor = options === 'chief' ? { actorId: page.chiefId } : options;
    await expect(page.saves.saveAgentConfiguration(configuration, actor)).rejects.toThrow(new Error(sentence));
    expect(page.host.callsOf('brivet_version_save')).toEqual([]);
    expect(localStorage.getItem('brivet.workspace.local.v1')).toBe(before);
  });

  it('checks a usage policy with the native side before anything is queued, for the owner', async () => {
    const page = await savePage();
    page.host.handlers.brivet_usage_validate = () => {
      throw 'The usage rule does not compile.';
    };
    await expect(
      page.saves.saveAgentConfiguration({ ...creation, usagePolicy: { rule: 'nonsense(' } }),
    ).rejects.toThrow('The usage rule does not compile.');
    page.host.handlers.brivet_usage_validate = () => null;
    const script = { executable: 'python3', source: 'print(1)' };
    const { brivet } = await page.saves.saveAgentConfiguration({ ...creation, usagePolicy: { script } });
    expect(brivet.usagePolicy).toEqual({ script });
  });

  it('protects the Chief of Staff appointment', async () => {
    const page = await savePage();
    await expect(page.saves.saveAgentConfiguration({ ...creation, roleId: 'chief-of-staff' })).rejects.toThrow(
      'Chief of staff is a protected appointment. Use the existing Chief or the appointment control.',
    );
    await expect(
      page.saves.saveAgentConfiguration({ title: 'CHIEF of staff' }, { brivetId: 'brivet-hermes' }),
    ).rejects.toThrow('Chief of staff is a protected appointment.');
    const { brivet } = await page.saves.saveAgentConfiguration(
      { roleId: 'chief-of-staff' },
      { brivetId: page.chiefId },
    );
    expect(brivet).toMatchObject({ roleId: 'chief-of-staff', title: 'Chief of Staff' });
  });

  it('refuses a taken handle, a reserved name and a manager outside the owner’s hierarchy', async () => {
    const page = await savePage();
    await expect(page.saves.saveAgentConfiguration({ ...creation, handle: 'Hermes' })).rejects.toThrow(
      '@hermes is already taken. Choose another handle.',
    );
    await expect(page.saves.saveAgentConfiguration({ ...creation, name: '@Project' })).rejects.toThrow(
      'Project is reserved for project references. Choose another name.',
    );
    await expect(page.saves.saveAgentConfiguration({ ...creation, managerId: 'nobody' })).rejects.toThrow(
      'Choose another workspace member as manager.',
    );
    page.edit((state) => {
      state.orgChart.push({ ...state.participants.find((p) => p.id === 'human-jordan')!, id: 'human-outsider' });
    });
    await expect(page.saves.saveAgentConfiguration({ ...creation, managerId: 'human-outsider' })).rejects.toThrow(
      'Choose a manager within the owner’s reporting hierarchy.',
    );
    expect(page.host.callsOf('brivet_version_save')).toEqual([]);
  });
});

describe('replaying a creation', () => {
  it('commits once, returns the saved agent and completes its assignments again', async () => {
    const page = await savePage();
    const first = await page.saves.saveAgentConfiguration(
      { ...creation, channelIds: ['channel-general'] },
      { requestId: 'r' },
    );
    page.edit((state) => {
      const general = state.conversations.find((c) => c.id === 'channel-general')!;
      general.participantIds = general.participantIds.filter((id) => id !== first.brivet.id);
    });
    const again = await page.saves.saveAgentConfiguration(
      { ...creation, channelIds: ['channel-general'] },
      { requestId: 'r' },
    );
    expect(again.brivet).toEqual(first.brivet);
    expect(page.messages(first.brivet.id)).toEqual(['Create Brivet']);
    expect(membersOf('channel-general').participantIds).toContain(first.brivet.id);
  });

  it('refuses a replay that asks for something else, naming the agent that holds the request', async () => {
    const page = await savePage();
    await page.saves.saveAgentConfiguration(creation, { requestId: 'r' });
    await expect(
      page.saves.saveAgentConfiguration({ ...creation, name: 'Iris Two' }, { requestId: 'r' }),
    ).rejects.toThrow('This creation request already belongs to @iris-ops. Use agents.update to change that agent.');
    expect(page.messages('brivet-request-r')).toEqual(['Create Brivet']);
  });
});

describe('configuring an existing agent', () => {
  it('commits "Configure agent" and drops the brain model when only the brain changes', async () => {
    const page = await savePage();
    await page.saves.saveAgentConfiguration({ brainModel: 'gpt-5-codex' }, { brivetId: 'brivet-persephone' });
    const { brivet } = await page.saves.saveAgentConfiguration({ brain: 'claude' }, { brivetId: 'brivet-persephone' });
    expect(brivet).not.toHaveProperty('brainModel');
    const both = await page.saves.saveAgentConfiguration(
      { brain: 'codex', brainModel: 'o3' },
      { brivetId: 'brivet-persephone' },
    );
    expect(both.brivet).toMatchObject({ brain: 'codex', brainModel: 'o3' });
    expect(page.messages('brivet-persephone').slice(1)).toEqual([
      'Configure agent',
      'Configure agent',
      'Configure agent',
    ]);
  });

  it('refuses an unknown Brivet and a stale expected one', async () => {
    const page = await savePage();
    await expect(page.saves.saveAgentConfiguration({}, { brivetId: 'brivet-gone' })).rejects.toThrow(
      new Error('Brivet not found.'),
    );
    const hermes = stored('brivet-hermes')!;
    await expect(
      page.saves.saveAgentConfiguration(
        { title: 'x' },
        { brivetId: 'brivet-hermes', expected: { ...hermes, title: 'Old' } },
      ),
    ).rejects.toThrow('This Brivet changed. Reload before saving settings.');
  });

  it('lets the Chief of Staff configure only the agents it manages, and only while the owner manages it', async () => {
    const page = await savePage();
    const asChief = { actorId: page.chiefId };
    await page.saves.saveAgentConfiguration({ title: 'Comms' }, { ...asChief, brivetId: 'brivet-hermes' });
    page.edit((state) => {
      state.orgChart.find((entry) => entry.id === 'brivet-hermes')!.managerId = OWNER;
    });
    await expect(
      page.saves.saveAgentConfiguration({ title: 'x' }, { ...asChief, brivetId: 'brivet-hermes' }),
    ).rejects.toThrow('Choose an agent managed by this Chief of staff.');
    await expect(
      page.saves.saveAgentConfiguration({ title: 'x' }, { actorId: 'brivet-hermes', brivetId: 'brivet-hermes' }),
    ).rejects.toThrow('Only the owner or appointed Chief of staff can configure agents.');
    await expect(
      page.saves.saveAgentConfiguration(
        { title: 'x' },
        { brivetId: 'brivet-hermes', scope: { workspaceId: 'other', userId: OWNER, apiOrigin: 'local' } },
      ),
    ).rejects.toThrow(new Error('The workspace changed.'));
  });

  it('leaves every channel for an empty list, unless a channel is not the owner’s to manage', async () => {
    const page = await savePage();
    const result = await page.saves.saveAgentConfiguration({ channelIds: [] }, { brivetId: 'brivet-persephone' });
    expect(result.channelIds).toEqual([]);
    expect(membersOf('channel-product').participantIds).not.toContain('brivet-persephone');
    expect(membersOf('channel-product').memberRoles).not.toHaveProperty('brivet-persephone');

    page.edit((state) => {
      const product = state.conversations.find((c) => c.id === 'channel-product')!;
      product.memberRoles = { [OWNER]: 'member', 'brivet-hermes': 'owner' };
    });
    await expect(page.saves.saveAgentConfiguration({ channelIds: [] }, { brivetId: 'brivet-hermes' })).rejects.toThrow(
      'Only channel owners and admins can remove the agent’s existing channel memberships.',
    );
    for (const channelIds of [['channel-product'], ['gdm-launch'], ['channel-nowhere']]) {
      await expect(
        page.saves.saveAgentConfiguration({ channelIds }, { brivetId: 'brivet-persephone' }),
      ).rejects.toThrow('Only channel owners and admins can assign an agent to a channel.');
    }
  });
});

describe('project assignments', () => {
  function projectStore(
    projects: ProjectAssignment[],
    forget = false,
  ): NonNullable<ConfigurationServices['projects']> & { calls: string[] } {
    const calls: string[] = [];
    return {
      calls,
      load: async () => structuredClone(projects),
      assign: async (_scope, projectId, brivetId, assigned) => {
        calls.push(`${projectId} ${assigned}`);
        const project = projects.find((p) => p.id === projectId)!;
        if (forget) return;
        project.brivetIds = assigned
          ? [...project.brivetIds, brivetId]
          : project.brivetIds.filter((id) => id !== brivetId);
      },
    };
  }

  it('needs the desktop project store for a non-empty list', async () => {
    const page = await savePage();
    await expect(page.saves.saveAgentConfiguration({ ...creation, projectIds: ['p1'] })).rejects.toThrow(
      new Error('Project assignments require Brivet Desktop.'),
    );
    expect((await page.saves.saveAgentConfiguration({ ...creation, projectIds: [] })).projectIds).toEqual([]);
  });

  it('assigns and withdraws one project at a time, verifies, and tells project views', async () => {
    const projects = projectStore([
      { id: 'p1', brivetIds: [] },
      { id: 'p2', brivetIds: ['brivet-hermes'] },
      { id: 'p3', brivetIds: [] },
    ]);
    const page = await savePage({ projects });
    const changed = vi.fn();
    window.addEventListener('brivet-projects-changed', changed);
    await expect(
      page.saves.saveAgentConfiguration({ projectIds: ['p9'] }, { brivetId: 'brivet-hermes' }),
    ).rejects.toThrow('A selected project no longer exists.');
    const result = await page.saves.saveAgentConfiguration({ projectIds: ['p3', 'p1'] }, { brivetId: 'brivet-hermes' });
    window.removeEventListener('brivet-projects-changed', changed);
    expect(projects.calls).toEqual(['p1 true', 'p2 false', 'p3 true']);
    expect(result.projectIds).toEqual(['p3', 'p1']);
    expect(changed).toHaveBeenCalledTimes(1);
  });

  it('reports a commit whose assignments could not be verified, naming the saved agent', async () => {
    const page = await savePage({ projects: projectStore([{ id: 'p1', brivetIds: [] }], true) });
    await expect(
      page.saves.saveAgentConfiguration({ ...creation, projectIds: ['p1'] }, { requestId: 'r' }),
    ).rejects.toThrow(
      new Error(`Agent @iris-ops (brivet-request-r) ${INCOMPLETE} Could not verify the saved project assignments.`),
    );
    expect(page.messages('brivet-request-r')).toEqual(['Create Brivet']);
  });
});

describe('awaits inside the chain', () => {
  it('passes the model preparation report on, only when models were given', async () => {
    const prepareAgentModels = vi.fn(async (soul: string, fallbacks: string[]) => ({
      unavailable: [],
      availableFallbacks: fallbacks,
      checkedHostedModels: [soul],
    }));
    const page = await savePage({ prepareAgentModels });
    const created = await page.saves.saveAgentConfiguration(
      { ...creation, fallbackModels: ['b/c'] },
      { prepareModels: true },
    );
    expect(created.modelSetup).toEqual({
      unavailable: [],
      availableFallbacks: ['b/c'],
      checkedHostedModels: ['openai/gpt-5'],
    });
    const titled = await page.saves.saveAgentConfiguration(
      { title: 'x' },
      { brivetId: created.brivet.id, prepareModels: true },
    );
    expect(titled).not.toHaveProperty('modelSetup');
    expect(prepareAgentModels).toHaveBeenCalledTimes(1);
  });

  it('commits what the behavior-tree reconciliation returns', async () => {
    const reconcileBehaviorTree = vi.fn(async (_previous: BrivetConfiguration, next: BrivetConfiguration) => ({
      ...next,
      statusText: 'reconciled',
    }));
    const page = await savePage({ reconcileBehaviorTree });
    const { brivet } = await page.saves.saveAgentConfiguration({ title: 'Comms' }, { brivetId: 'brivet-hermes' });
    expect(brivet).toMatchObject({ title: 'Comms', statusText: 'reconciled' });
    expect(reconcileBehaviorTree.mock.calls[0]?.[0]).not.toHaveProperty('statusText');
  });

  it.each([
    [
      'the owner moves the agent away from the acting chief',
      (page: Awaited<ReturnType<typeof savePage>>) =>
        page.edit((state) => {
          state.orgChart.find((entry) => entry.id === 'brivet-hermes')!.managerId = OWNER;
        }),
      'Choose an agent managed by this Chief of staff.',
    ],
    [
      'the stored agent changes',
      (page: Awaited<ReturnType<typeof savePage>>) =>
        page.edit((state) => {
          state.brivets.find((brivet) => brivet.id === 'brivet-hermes')!.statusText = 'edited elsewhere';
        }),
      'This Brivet or workspace changed while saving.',
    ],
    [
      'another window commits the agent',
      (page: Awaited<ReturnType<typeof savePage>>) => {
        const versions = page.store.repositories.get('brivet-hermes')!;
        versions.push({ ...versions.at(-1)!, commit: 'f'.repeat(40), message: 'Elsewhere' });
      },
      'This Brivet changed in another window. Reload before saving.',
    ],
  ])('refuses when %s while the models are prepared', async (_, meanwhile, sentence) => {
    const page: Awaited<ReturnType<typeof savePage>> = await savePage({
      prepareAgentModels: async () => {
        meanwhile(page);
        return { unavailable: [], availableFallbacks: [], checkedHostedModels: [] };
      },
    });
    const save = page.saves.saveAgentConfiguration(
      { soul: 'x/y' },
      { brivetId: 'brivet-hermes', actorId: page.chiefId, prepareModels: true },
    );
    // The version store's refusal arrives as the native sentence itself.
    await expect(save.catch(errorMessage)).resolves.toBe(sentence);
    expect(stored('brivet-hermes')?.soul).toBe('hermes-4');
    expect(page.messages('brivet-hermes')).not.toContain('Configure agent');
  });

  it('stops when the person stops it', async () => {
    const controller = new AbortController();
    const page = await savePage({
      reconcileBehaviorTree: async (_previous, next) => {
        controller.abort();
        return next;
      },
    });
    const save = page.saves.saveAgentConfiguration(
      { title: 'x' },
      { brivetId: 'brivet-hermes', signal: controller.signal },
    );
    await expect(save).rejects.toMatchObject({ name: 'AbortError', message: 'Reply stopped.' });
    expect(page.messages('brivet-hermes')).toEqual(['Initial Brivet configuration']);
  });
});
