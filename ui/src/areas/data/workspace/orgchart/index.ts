// The organization chart: its layout, the moves and groups it allows, and
// the Chief of Staff's tool over it.
export * from './layout';
export { classifyMove, type ChartMove } from './moves';
export { CHART_MOVED, buildGroup, classifyDrawnRectangle, podChannelName } from './groups';
export type { CapturedChart, GroupDraft, GroupKind } from './groups';
export {
  createOrganizationGroup,
  reparentOrganizationNode,
  type Authorize,
  type ChartChangeOptions,
  type CreatedGroup,
} from './operations';
export {
  chartPage,
  isOrganizationToolRequest,
  runOrganizationTool,
  toolGroupBounds,
  validateOrganizationToolRequest,
  type OrganizationToolContext,
  type OrganizationToolRequest,
} from './organizationTool';
