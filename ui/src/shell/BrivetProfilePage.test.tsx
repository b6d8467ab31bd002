import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { desktopWorkspace } from '../areas/data/workspace/testing/pages';

beforeEach(() => {
  localStorage.clear();
});
afterEach(() => {
  cleanup();
  delete window.__brivetHost;
});

const SUMMARY = { tokens: 1234, tokensHour: 5, events: 3, eventsHour: 1, cliRunsHour: 0 };

/** The desktop shell opened on a Brivet's page, with an in-memory version store and usage ledger. */
async function openProfile(brivetId: string, reportsTo?: string) {
  window.history.replaceState(null, '', `/index.html#/brivets/${brivetId}`);
  const page = await desktopWorkspace();
  page.host.handlers.brivet_usage_validate = () => null;
  page.host.handlers.brivet_usage_summary = () => SUMMARY;
  if (reportsTo) {
    // The Brivet reports to somebody at the top of a chart of their own, outside the owner's line.
    await page.workspace.getWorkspaceSnapshot();
    const state = page.workspace.loadWorkspace();
    for (const entry of state.orgChart) {
      if (entry.id === brivetId) entry.managerId = reportsTo;
      if (entry.id === reportsTo) delete entry.managerId;
    }
    page.workspace.saveWorkspace(state);
  }
  const { HeroUIProvider } = await import('@heroui/react');
  const { BrivetShell } = await import('./BrivetShell');
  // The page's soul picker asks for model setup; its dialog is not part of these tests.
  const { ModelSetupProvider } = await import('../areas/behaviour/modelSetup/ModelSetupProvider');
  render(
    <HeroUIProvider>
      <ModelSetupProvider>
        <BrivetShell />
      </ModelSetupProvider>
    </HeroUIProvider>,
  );
  await waitFor(() => expect(document.getElementById('brivet-usage')).not.toBeNull(), { timeout: 15_000 });
  const commits = () => (page.store.repositories.get(brivetId) ?? []).map((version) => version.message);
  const saved = () => page.workspace.loadWorkspace().brivets.find((brivet) => brivet.id === brivetId)!;
  return { ...page, commits, saved };
}

const card = (id: string) => within(document.getElementById(id) as HTMLElement);
const status = (id: string) => document.getElementById(id)?.textContent;
const type = (id: string, value: string) => fireEvent.change(document.getElementById(id)!, { target: { value } });

// The first page renders the component kit and every card: a while on a loaded machine.
describe('a Brivet’s profile page', { timeout: 90_000 }, () => {
  it('saves a manager’s edit by itself, commits it as a version, and rolls back to an earlier one', async () => {
    const page = await openProfile('brivet-persephone');
    const before = page.commits().length;
    type('brivet-identity-name', 'Persephone Two');
    expect(status('brivet-identity-save-status')).toBe('Saving changes…');
    await waitFor(() => expect(page.commits()).toHaveLength(before + 1), { timeout: 5_000 });
    await waitFor(() => expect(status('brivet-identity-save-status')).toBe('Saved'));
    expect(page.commits().at(-1)).toBe('Update Brivet settings (human-avery)');
    expect(page.saved().displayName).toBe('Persephone Two');

    fireEvent.click(screen.getByRole('button', { name: 'View and restore a configuration version' }));
    const dialog = await screen.findByRole('dialog');
    await waitFor(() => expect(within(dialog).getAllByRole('listitem')).toHaveLength(before + 1));
    expect(within(dialog).getAllByRole('listitem')[0]!.textContent).toContain(' · Current');
    fireEvent.click(within(dialog).getAllByRole('button', { name: 'Select' })[0]!);
    fireEvent.click(await screen.findByRole('button', { name: 'Rollback' }));
    await waitFor(() => expect(page.saved().displayName).toBe('Persephone'));
    expect(page.commits()).toHaveLength(before + 2);
  });

  it('saves nothing while the timeout is out of range, and whole seconds as milliseconds', async () => {
    const page = await openProfile('brivet-persephone');
    const before = page.commits().length;
    type('brivet-model-timeout', '181');
    expect(status('brivet-reliability-save-status')).toBe('Enter a valid timeout to save changes.');
    await new Promise((resolve) => setTimeout(resolve, 800));
    expect(page.commits()).toHaveLength(before);
    type('brivet-model-timeout', '2.5');
    await waitFor(() => expect(page.saved().modelTimeoutMs).toBe(2500), { timeout: 5_000 });
  });

  it('shows the live counters, saves limits, and refuses a malformed script without saving', async () => {
    const page = await openProfile('brivet-persephone');
    await waitFor(() => expect(document.getElementById('brivet-usage-counters')?.textContent).toContain('1,234'));
    type('brivet-usage-maxTokens', '9000');
    await waitFor(() => expect(page.saved().usagePolicy).toEqual({ maxTokens: 9000 }), { timeout: 5_000 });
    expect(page.host.callsOf('brivet_usage_validate').at(-1)).toEqual({ policy: { maxTokens: 9000 } });

    const before = page.commits().length;
    fireEvent.click(document.querySelector('#brivet-usage input[role=switch]')!);
    type('brivet-usage-script-args', '{"not":"a list"}');
    expect(document.getElementById('brivet-usage-error')?.textContent).toBe(
      'Runtime arguments must be a JSON array of strings.',
    );
    expect(status('brivet-usage-save-status')).toBe('Fix the highlighted settings to save changes.');
    await new Promise((resolve) => setTimeout(resolve, 800));
    expect(page.commits()).toHaveLength(before);
  });

  it('shows everything read-only to somebody who does not manage the Brivet', async () => {
    const page = await openProfile('brivet-hermes', 'human-jordan');
    const profile = document.getElementById('brivet-profile')!;
    const fields = [...profile.querySelectorAll('input, textarea')].filter(
      (field) => !field.closest('details') && (field as HTMLInputElement).type !== 'hidden',
    );
    expect(fields.length).toBeGreaterThan(10);
    for (const field of fields) expect(field, field.id).toBeDisabled();
    expect(
      card('brivet-channels').getByText('Channels visible to you that this Brivet belongs to.'),
    ).toBeInTheDocument();
    expect(document.getElementById('brivet-direct-messages')).toBeNull();
    expect(
      page.host.callsOf('brivet_version_save').filter((call) => (call.brivet as { id: string }).id === 'brivet-hermes'),
    ).toEqual([]);
  });
});
