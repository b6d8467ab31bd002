import { describe, expect, it } from 'vitest';
import { brivetFixture } from '../../../areas/data/workspace/testing/brivetFixture';
import { identityChanges, identityOf, offeredRoles, suggestedReportingRole, typedHandle, withRole } from './identity';

const saved = identityOf(brivetFixture({ displayName: 'Ana', handle: 'ana', title: 'Helper', autonomy: 'suggest' }));

describe('the identity section', () => {
  it('sends only the changed keys, and nothing while the name or handle is blank', () => {
    expect(identityChanges(saved, saved)).toEqual({});
    expect(identityChanges(saved, { ...saved, title: 'Lead', autonomy: 'act' })).toEqual({
      title: 'Lead',
      autonomy: 'act',
    });
    expect(identityChanges(saved, { ...saved, displayName: '  ', title: 'Lead' })).toBeUndefined();
    expect(identityChanges(saved, { ...saved, handle: '' })).toBeUndefined();
  });

  it('takes a listed role with its title, and keeps the typed title for a custom role', () => {
    const cfo = withRole(saved, 'cfo');
    expect(cfo).toMatchObject({ roleId: 'cfo', title: 'Chief Financial Officer' });
    expect(withRole(cfo, null)).toMatchObject({ roleId: null, title: 'Chief Financial Officer' });
    expect(identityOf(brivetFixture({ roleId: 'cfo' })).roleId).toBe('cfo');
    expect(identityOf(brivetFixture({})).roleId).toBeNull();
  });

  it('offers the Chief of Staff role only on the chief’s own page', () => {
    expect(offeredRoles(false).some((role) => role.id === 'chief-of-staff')).toBe(false);
    expect(offeredRoles(true).some((role) => role.id === 'chief-of-staff')).toBe(true);
    expect(offeredRoles(false).length).toBe(offeredRoles(true).length - 1);
  });

  it('suggests the listed parent role, lower-cases a typed handle', () => {
    expect(suggestedReportingRole('cfo')?.id).toBe('chief-of-staff');
    expect(suggestedReportingRole(null)).toBeUndefined();
    expect(typedHandle('Ana-Two')).toBe('ana-two');
  });
});
