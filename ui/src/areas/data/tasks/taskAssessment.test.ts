import { describe, expect, it } from 'vitest';
import { parseTaskAssessment } from './taskAssessment';

const INVALID = 'The task completion check did not return a valid assessment.';
const FIELDS = 'The task completion check returned invalid fields.';
const REQUIRED = 'The task completion check did not provide the required next step, question, or blocker.';

describe('reading an assessment', () => {
  it.each([
    ['  {"status":"complete","summary":"Done."}\n', { status: 'complete', summary: 'Done.' }],
    [
      '{"status":"continue","summary":"Half.","nextStep":"Finish."}',
      { status: 'continue', summary: 'Half.', nextStep: 'Finish.' },
    ],
    [
      '{"status":"needs_input","summary":"W.","question":"Which?"}',
      { status: 'needs_input', summary: 'W.', question: 'Which?' },
    ],
    [
      '{"status":"blocked","summary":"W.","blocker":"No key."}',
      { status: 'blocked', summary: 'W.', blocker: 'No key.' },
    ],
  ])('accepts %s', (text, assessment) => {
    expect(parseTaskAssessment(text)).toEqual(assessment);
  });

  it.each([
    ['```json\n{"status":"complete","summary":"Done."}\n```', INVALID],
    ['Done!', INVALID],
    ['[]', FIELDS],
    ['{"status":"done","summary":"Done."}', FIELDS],
    ['{"status":"complete","summary":"  "}', FIELDS],
    ['{"status":"complete","summary":"Done.","evidence":"x"}', FIELDS],
    [`{"status":"complete","summary":"${'x'.repeat(8001)}"}`, FIELDS],
    ['{"status":"continue","summary":"Half."}', REQUIRED],
    ['{"status":"complete","summary":"Done.","question":"Why?"}', REQUIRED],
    ['{"status":"blocked","summary":"W.","blocker":"No.","nextStep":"Wait."}', REQUIRED],
    ['{"status":"needs_input","summary":"W.","question":null}', REQUIRED],
  ])('refuses %s', (text, sentence) => {
    expect(() => parseTaskAssessment(text)).toThrow(sentence);
  });
});
