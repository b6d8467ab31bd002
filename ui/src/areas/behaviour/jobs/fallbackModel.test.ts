import { describe, expect, it } from 'vitest';
import { ana, brivet, chief, context, general, mo } from '../../data/conversations/testing/fixtures';
import { withChiefFallbackModel } from './fallbackModel';

const codingChief = { ...chief, soul: 'cli:codex' };
const local = brivet('brivet-local', 'local', 'Local', { soul: 'ollama/llama3' });

describe('the Chief of Staff’s fallback model', () => {
  it('borrows the soul of the first hosted member Brivet of the context', () => {
    const question = context(general, { brivets: [codingChief, { ...ana, soul: 'cli:claude' }, mo, local] });
    expect(withChiefFallbackModel(question, codingChief).fallbackModels).toEqual([mo.soul]);
  });

  it.each([
    ['a chief with a model soul', chief, [chief, mo]],
    ['a chief with fallbacks of its own', { ...codingChief, fallbackModels: ['gpt-5'] }, [codingChief, mo]],
    ['a coding Brivet that is not the chief', { ...ana, soul: 'cli:codex' }, [ana, mo]],
    ['a chief with no hosted member to borrow from', codingChief, [codingChief, local]],
  ])('leaves %s unchanged', (_case, subject, brivets) => {
    expect(withChiefFallbackModel(context(general, { brivets }), subject)).toBe(subject);
  });
});
