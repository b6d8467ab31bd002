import { describe, expect, it } from 'vitest';
import {
  ROLE_CATALOG,
  ROLE_DEPARTMENTS,
  roleAncestors,
  roleById,
  roleMatchesSearch,
  rolesByDepartment,
} from './roleCatalog';

const titlesOf = (roles: { title: string }[]) => roles.map((role) => role.title);

describe('the role catalog', () => {
  it('lists 44 roles in seven departments, in catalog order, one department after the other', () => {
    expect(ROLE_CATALOG).toHaveLength(44);
    expect(new Set(ROLE_CATALOG.map((role) => role.id)).size).toBe(44);
    const runs = ROLE_CATALOG.map((role) => role.department).filter((department, i, all) => department !== all[i - 1]);
    expect(runs).toEqual([...ROLE_DEPARTMENTS]);
    const sizes = ROLE_DEPARTMENTS.map(
      (department) => ROLE_CATALOG.filter((role) => role.department === department).length,
    );
    expect(sizes).toEqual([1, 5, 10, 8, 10, 5, 5]);
  });

  it('has one singleton, the Chief of Staff, at the top of every default reporting line', () => {
    expect(ROLE_CATALOG.filter((role) => role.singleton).map((role) => role.id)).toEqual(['chief-of-staff']);
    for (const role of ROLE_CATALOG.slice(1)) {
      expect(roleById(role.parentRoleId!), role.id).toBeDefined();
      expect(roleAncestors(role)[0]?.id, role.id).toBe('chief-of-staff');
    }
  });

  it('writes every description as one sentence with typographic apostrophes', () => {
    for (const role of ROLE_CATALOG) {
      expect(role.description, role.id).toMatch(/^[A-Z][^"']*\.$/);
      expect(role.title, role.id).not.toMatch(/\s{2}|^\s|\s$/);
    }
    expect(roleById('chief-of-staff')?.description).toBe(
      'The existing workspace coordinator: support the owner, coordinate reports, and resolve blockers. This role uses the workspace’s single appointed Chief of Staff.',
    );
  });
});

describe('role lookups', () => {
  it.each([
    ['chief-of-staff', 'Chief of Staff'],
    ['forward-deployed-engineer', 'Forward Deployed Engineer'],
    ['ceo', undefined],
    ['', undefined],
  ])('roleById(%j) is %j', (id, title) => {
    expect(roleById(id)?.title).toBe(title);
  });

  it.each([
    ['influencer', ['Chief of Staff', 'Chief Marketing Officer', 'VP Product', 'Creative Director']],
    ['cfo', ['Chief of Staff']],
    ['chief-of-staff', []],
    ['software-engineer', ['Chief of Staff', 'Chief Technology Officer', 'Director of Engineering', 'Senior Engineer']],
  ])('the ancestors of %s', (id, titles) => {
    expect(titlesOf(roleAncestors(roleById(id)!))).toEqual(titles);
  });

  it('stops at an unlisted parent or a loop', () => {
    expect(roleAncestors({ ...roleById('cfo')!, parentRoleId: 'board' })).toEqual([]);
    expect(titlesOf(roleAncestors({ ...roleById('cfo')!, id: 'cmo', parentRoleId: 'vp-product' }))).toEqual([
      'VP Product',
    ]);
  });

  it('groups the picker by department without the singleton unless asked', () => {
    expect(rolesByDepartment().map((group) => group.department)).toEqual(ROLE_DEPARTMENTS.slice(1));
    expect(rolesByDepartment(true)[0]).toEqual({ department: 'Leadership', roles: [roleById('chief-of-staff')] });
    expect(rolesByDepartment().flatMap((group) => group.roles)).toHaveLength(43);
  });

  it.each([
    ['revenue', ROLE_CATALOG.filter((role) => role.department === 'Revenue').map((role) => role.id)],
    ['REVENUE', ROLE_CATALOG.filter((role) => role.department === 'Revenue').map((role) => role.id)],
    ['creative director', ['creative-director', 'influencer', 'designer', 'content-strategist', 'copywriter']],
    ['ledgers', ['accountant']],
    ['nothing like this', []],
  ])('a search for %j', (search, ids) => {
    const roles = rolesByDepartment().flatMap((group) => group.roles);
    expect(roles.filter((role) => roleMatchesSearch(role, search)).map((role) => role.id)).toEqual(ids);
  });
});
