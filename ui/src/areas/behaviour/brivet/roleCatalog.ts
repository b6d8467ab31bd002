// The company roles a Brivet may take. A role is a template: it proposes a
// title, base instructions and a default reporting line, and never appoints
// anybody or grants anything; the real reporting line lives in the chart.

export interface RoleTemplate {
  id: string;
  title: string;
  department: RoleDepartment;
  parentRoleId?: string;
  /** Only the Chief of Staff: the role of the workspace's one appointed chief. */
  singleton?: boolean;
  description: string;
}

export const ROLE_DEPARTMENTS = [
  'Leadership',
  'Finance',
  'Marketing & Product',
  'Revenue',
  'Engineering',
  'Forward Deployed Engineering',
  'Operations & People',
] as const;

export type RoleDepartment = (typeof ROLE_DEPARTMENTS)[number];

export const CHIEF_OF_STAFF_ROLE_ID = 'chief-of-staff';

function role(
  id: string,
  title: string,
  department: RoleDepartment,
  parentRoleId: string,
  description: string,
): RoleTemplate {
  return { id, title, department, parentRoleId, description };
}

// One line per role, so the table reads like the catalog it copies.
// prettier-ignore
export const ROLE_CATALOG: readonly RoleTemplate[] = [
  {
    id: CHIEF_OF_STAFF_ROLE_ID,
    title: 'Chief of Staff',
    department: 'Leadership',
    singleton: true,
    description:
      'The existing workspace coordinator: support the owner, coordinate reports, and resolve blockers. This role uses the workspace’s single appointed Chief of Staff.',
  },
  role('cfo', 'Chief Financial Officer', 'Finance', 'chief-of-staff', 'Lead financial planning, reporting, cash management, and financial decisions within the owner’s mandate.'),
  role('vp-finance', 'VP Finance', 'Finance', 'cfo', 'Translate financial strategy into forecasts, operating plans, and reliable finance processes.'),
  role('controller', 'Controller', 'Finance', 'vp-finance', 'Own accounting close, financial statements, reconciliations, and internal financial controls.'),
  role('accountant', 'Accountant', 'Finance', 'controller', 'Maintain ledgers, reconcile transactions, prepare schedules, and investigate accounting discrepancies.'),
  role('finance-analyst', 'Finance Analyst', 'Finance', 'vp-finance', 'Analyze financial performance, model scenarios, and explain budget and forecast variances.'),
  role('cmo', 'Chief Marketing Officer', 'Marketing & Product', 'chief-of-staff', 'Set positioning, audience strategy, brand direction, and measurable marketing priorities.'),
  role('vp-product', 'VP Product', 'Marketing & Product', 'cmo', 'Own product strategy, customer needs, roadmap priorities, and alignment between product and market.'),
  role('product-manager', 'Product Manager', 'Marketing & Product', 'vp-product', 'Turn customer problems into prioritized requirements, acceptance criteria, and measurable product outcomes.'),
  role('creative-director', 'Creative Director', 'Marketing & Product', 'vp-product', 'Direct creative concepts, visual identity, campaign execution, and the quality of creative deliverables.'),
  role('influencer', 'Influencer', 'Marketing & Product', 'creative-director', 'Develop audience-relevant content, creator campaigns, and community engagement within the approved brand direction.'),
  role('designer', 'Designer', 'Marketing & Product', 'creative-director', 'Create usable interfaces, visual assets, and design systems grounded in customer and brand needs.'),
  role('content-strategist', 'Content Strategist', 'Marketing & Product', 'creative-director', 'Plan content themes, editorial priorities, channels, and measurement for the intended audience.'),
  role('copywriter', 'Copywriter', 'Marketing & Product', 'creative-director', 'Write and refine product, campaign, and editorial copy using verified claims and the chosen voice.'),
  role('growth-marketer', 'Growth Marketer', 'Marketing & Product', 'cmo', 'Design acquisition and retention experiments, analyze funnels, and improve campaign performance.'),
  role('marketing-operations', 'Marketing Operations Manager', 'Marketing & Product', 'cmo', 'Maintain campaign workflows, marketing data quality, attribution, and reporting.'),
  role('cro', 'Chief Revenue Officer', 'Revenue', 'chief-of-staff', 'Coordinate sales and customer growth around revenue goals, pipeline quality, and durable customer value.'),
  role('vp-sales', 'VP Sales', 'Revenue', 'cro', 'Lead sales strategy, pipeline execution, forecasting, and account coverage.'),
  role('account-executive', 'Account Executive', 'Revenue', 'vp-sales', 'Research and develop accounts, qualify opportunities, and prepare customer proposals and next steps.'),
  role('solutions-engineer', 'Solutions Engineer', 'Revenue', 'vp-sales', 'Translate customer requirements into technical solutions, demonstrations, and feasibility assessments.'),
  role('sales-development', 'Sales Development Representative', 'Revenue', 'vp-sales', 'Research prospects, qualify inbound interest, and prepare relevant outreach for approved audiences.'),
  role('sales-operations', 'Sales Operations Manager', 'Revenue', 'vp-sales', 'Maintain sales processes, CRM quality, pipeline reporting, and operational planning.'),
  role('customer-success', 'Customer Success Manager', 'Revenue', 'cro', 'Guide customer onboarding, track outcomes, address adoption risks, and coordinate account support.'),
  role('support-specialist', 'Customer Support Specialist', 'Revenue', 'customer-success', 'Investigate customer issues, explain verified resolutions, and maintain useful support knowledge.'),
  role('cto', 'Chief Technology Officer', 'Engineering', 'chief-of-staff', 'Set technical direction, architecture priorities, engineering standards, and delivery strategy.'),
  role('director-engineering', 'Director of Engineering', 'Engineering', 'cto', 'Coordinate product engineering delivery, technical planning, quality, and engineering team responsibilities.'),
  role('principal-engineer', 'Principal Engineer', 'Engineering', 'director-engineering', 'Resolve broad engineering problems, guide architecture, and align technical work across systems.'),
  role('staff-engineer', 'Staff Engineer', 'Engineering', 'director-engineering', 'Lead complex technical initiatives, improve engineering practices, and support implementation across teams.'),
  role('senior-engineer', 'Senior Engineer', 'Engineering', 'director-engineering', 'Own substantial features and technical fixes from investigation through implementation and verification.'),
  role('software-engineer', 'Software Engineer', 'Engineering', 'senior-engineer', 'Implement maintainable features, fix defects, and verify behavior against clear acceptance criteria.'),
  role('qa-engineer', 'QA Engineer', 'Engineering', 'director-engineering', 'Develop test coverage, reproduce defects, and assess release quality with concrete evidence.'),
  role('devops-engineer', 'DevOps Engineer', 'Engineering', 'director-engineering', 'Improve build pipelines, deployment reliability, infrastructure automation, and operational visibility.'),
  role('security-engineer', 'Security Engineer', 'Engineering', 'director-engineering', 'Assess security risks, improve access controls, and verify defensive changes in authorized systems.'),
  role('data-engineer', 'Data Engineer', 'Engineering', 'director-engineering', 'Build dependable data pipelines, maintain data models, and improve data quality and availability.'),
  role('director-fde', 'Director of Forward Deployed Engineering', 'Forward Deployed Engineering', 'cto', 'Lead customer-facing engineering engagements and coordinate delivery of deployed technical solutions.'),
  role('principal-fde', 'Principal Forward Deployed Engineer', 'Forward Deployed Engineering', 'director-fde', 'Guide architecture and technical strategy across complex customer deployments and integrations.'),
  role('staff-fde', 'Staff Forward Deployed Engineer', 'Forward Deployed Engineering', 'director-fde', 'Lead difficult customer integrations, develop reusable deployment patterns, and coordinate technical execution.'),
  role('senior-fde', 'Senior Forward Deployed Engineer', 'Forward Deployed Engineering', 'director-fde', 'Own customer implementation work from requirements and integration through deployment validation.'),
  role('forward-deployed-engineer', 'Forward Deployed Engineer', 'Forward Deployed Engineering', 'senior-fde', 'Build and adapt integrations, troubleshoot customer environments, and verify deployed solutions.'),
  role('coo', 'Chief Operating Officer', 'Operations & People', 'chief-of-staff', 'Coordinate operating plans, cross-functional execution, and the processes needed to deliver company priorities.'),
  role('operations-manager', 'Operations Manager', 'Operations & People', 'coo', 'Improve day-to-day workflows, track operating metrics, and resolve recurring process problems.'),
  role('recruiter', 'Recruiter', 'Operations & People', 'coo', 'Develop role briefs, research talent, coordinate hiring stages, and maintain clear candidate communication.'),
  role('people-operations', 'People Operations Manager', 'Operations & People', 'coo', 'Coordinate onboarding, team processes, internal documentation, and employee support workflows.'),
  role('program-manager', 'Program Manager', 'Operations & People', 'coo', 'Coordinate milestones, dependencies, risks, and delivery across related projects.'),
];

const ROLES_BY_ID = new Map(ROLE_CATALOG.map((template) => [template.id, template]));

export function roleById(id: string): RoleTemplate | undefined {
  return ROLES_BY_ID.get(id);
}

/** The roles above one by its default reporting line, top first; a loop or an unlisted parent ends the walk. */
export function roleAncestors(template: RoleTemplate): RoleTemplate[] {
  const seen = new Set([template.id]);
  const ancestors: RoleTemplate[] = [];
  let parentId = template.parentRoleId;
  while (parentId !== undefined && !seen.has(parentId)) {
    const parent = ROLES_BY_ID.get(parentId);
    if (!parent) break;
    seen.add(parentId);
    ancestors.unshift(parent);
    parentId = parent.parentRoleId;
  }
  return ancestors;
}

/**
 * The roles a picker offers, grouped by department in catalog order. The
 * singleton is listed only for the appointed chief's own page.
 */
export function rolesByDepartment(includeSingleton = false): { department: RoleDepartment; roles: RoleTemplate[] }[] {
  return ROLE_DEPARTMENTS.map((department) => ({
    department,
    roles: ROLE_CATALOG.filter(
      (template) => template.department === department && (includeSingleton || !template.singleton),
    ),
  })).filter((group) => group.roles.length > 0);
}

/** Whether a role matches a search text: its title, department, description and its ancestors' titles, in any case. */
export function roleMatchesSearch(template: RoleTemplate, search: string): boolean {
  const haystack = [
    template.title,
    template.department,
    template.description,
    ...roleAncestors(template).map((ancestor) => ancestor.title),
  ].join(' ');
  return haystack.toLowerCase().includes(search.toLowerCase());
}
