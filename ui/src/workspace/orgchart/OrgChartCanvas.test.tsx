import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import type { DerivedWorkspaceSnapshot, OrgChartEntry, Participant } from '../types';
import { OrgChartCanvas } from './OrgChartCanvas';

const OWNER: Participant = {
  id: 'owner',
  kind: 'human',
  displayName: 'Avery',
  handle: 'avery',
  presence: 'online',
  title: 'Founder',
};

function snapshot(orgChart: OrgChartEntry[], chiefOfStaffId?: string): DerivedWorkspaceSnapshot {
  return {
    workspace: { id: 'w', name: 'W', tagline: '', ...(chiefOfStaffId ? { chiefOfStaffId } : {}) },
    me: OWNER,
    conversations: [],
    participants: [],
    brivets: [],
    orgChart,
    organizationGroups: [],
    brivetChannels: {},
  };
}

afterEach(cleanup);

describe('the chart canvas', () => {
  it('labels each card with its name and title, the chief as Chief of staff', async () => {
    const chief = { ...OWNER, id: 'chief', displayName: 'Chief', title: 'Workspace coordinator', managerId: 'owner' };
    render(<OrgChartCanvas snapshot={snapshot([OWNER, chief], 'chief')} onChanged={() => undefined} />);
    expect(await screen.findByRole('group', { name: 'Avery, Founder' })).toBeInTheDocument();
    expect(screen.getByRole('group', { name: 'Chief, Chief of staff' })).toHaveTextContent('Chief of staff');
    expect(screen.queryByText('Only you are on the chart')).toBeNull();
  });

  it('explains an empty chart', async () => {
    render(<OrgChartCanvas snapshot={snapshot([])} onChanged={() => undefined} />);
    expect(await screen.findByText('Only you are on the chart')).toBeInTheDocument();
    expect(screen.getByRole('region', { name: 'Organization reporting hierarchy' })).toBeInTheDocument();
  });
});
