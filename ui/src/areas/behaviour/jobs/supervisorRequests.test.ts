import { describe, expect, it } from 'vitest';
import { validateSupervisorToolRequest } from './supervisorRequests';

const JOB = '0123456789abcdef0123';

describe('checking a supervisor tool request', () => {
  it.each([
    [null, 'Invalid supervisor tool request.'],
    [['context'], 'Invalid supervisor tool request.'],
    ['context', 'Invalid supervisor tool request.'],
    [{ tool: 'deploy' }, 'Unknown supervisor tool or argument.'],
    [{ tool: 'start_code', task: 'Fix it.', model: 'gpt-5' }, 'Unknown supervisor tool or argument.'],
    [{ tool: 'start_code', task: '   ' }, 'Missing or oversized supervisor tool argument.'],
    [{ tool: 'start_code', task: 'x'.repeat(6_001) }, 'Missing or oversized supervisor tool argument.'],
    [{ tool: 'assign_report', brivetId: 'brivet-ana' }, 'Missing or oversized supervisor tool argument.'],
    [{ tool: 'job_status', jobId: 7 }, 'Missing or oversized supervisor tool argument.'],
    [{ tool: 'job_logs', jobId: JOB.toUpperCase() }, 'Invalid supervisor job reference.'],
    [{ tool: 'job_cancel', jobId: `${JOB}0` }, 'Invalid supervisor job reference.'],
    [
      { tool: 'link_project_source', projectId: 'p1', provider: 'github', title: 'Chat', url: 'https://x.test/a' },
      'Unknown project session provider.',
    ],
    [
      {
        tool: 'link_project_source',
        projectId: 'p1',
        provider: 'codex',
        title: 'Chat',
        url: `https://${'x'.repeat(8_200)}`,
      },
      'Missing or oversized supervisor tool argument.',
    ],
    [{ tool: 'organization_chart', offset: -1 }, 'Use a nonnegative chart offset.'],
  ])('refuses %j', (request, sentence) => {
    expect(() => validateSupervisorToolRequest(request)).toThrow(sentence);
  });

  it.each([
    { tool: 'context' },
    { tool: 'diagnose_report', brivetId: 'brivet-ana' },
    { tool: 'diagnose_report', brivetId: 'brivet-ana', projectId: 'p1' },
    { tool: 'start_code', task: ' Fix the failing test. '.padEnd(6_000, '.') },
    { tool: 'job_retry', jobId: JOB },
    { tool: 'link_project_source', projectId: 'p1', provider: 'other', title: 'Chat', url: 'thread://abc' },
    { tool: 'organization_chart', offset: 100 },
  ])('accepts %j as given', (request) => {
    expect(validateSupervisorToolRequest(request)).toEqual(request);
  });
});
