import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { MarkdownBody } from './MarkdownBody';

const references = [
  { label: '@ana', href: '#dm/ana', action: 'Open direct message' },
  { label: '#general', href: '#channel/general', action: 'Open channel' },
];

function renderBody(body: string, onOpenReference = vi.fn()) {
  const view = render(
    <MarkdownBody body={body} role="assistant" references={references} onOpenReference={onOpenReference} />,
  );
  return { ...view, onOpenReference };
}

afterEach(cleanup);

describe('MarkdownBody', () => {
  it('turns known mentions into reference links that open inside the app', () => {
    const { container, onOpenReference } = renderBody('Ask @ana in #general, not me@ana.org.');
    const chips = [...container.querySelectorAll('a.chat-reference')];
    expect(chips.map((chip) => [chip.textContent, chip.className])).toEqual([
      ['@ana', 'chat-reference reference--person'],
      ['#general', 'chat-reference reference--channel'],
    ]);
    fireEvent.click(chips[1]!);
    expect(onOpenReference).toHaveBeenCalledWith('#channel/general');
  });

  it.each([
    ['[x](javascript:alert(1))', 'x'],
    ['[x](https://user:pw@example.com/)', 'x'],
    ['[x](file:///etc/passwd)', 'x'],
  ])('renders the unsafe link %s as plain text', (body, text) => {
    const { container } = renderBody(body);
    expect(container.querySelector('a')).toBeNull();
    expect(container.textContent).toBe(text);
  });

  it('opens a safe link outside the app', () => {
    const open = vi.spyOn(window, 'open').mockReturnValue(null);
    renderBody('[site](https://example.com/a)');
    fireEvent.click(screen.getByRole('link', { name: 'site' }));
    expect(open).toHaveBeenCalledWith('https://example.com/a', '_blank', 'noopener,noreferrer');
    open.mockRestore();
  });

  it('renders tables and code, and never raw HTML', () => {
    const { container } = renderBody('| a | b |\n|---|---|\n| 1 | 2 |\n\n```ts\nconst x = 1;\n```\n\n<b>bold</b>');
    expect(container.querySelectorAll('td')).toHaveLength(2);
    expect(screen.getByRole('button', { name: 'Copy ts block' })).toBeInTheDocument();
    expect(container.querySelector('code')?.textContent).toBe('const x = 1;\n');
    expect(container.querySelector('b')).toBeNull();
  });

  it('loads a remote image only after a click', () => {
    const { container } = renderBody('![chart](https://images.example.com/c.png)');
    expect(container.querySelector('img')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: /Load image from images\.example\.com/ }));
    const image = container.querySelector('img')!;
    expect(image.getAttribute('src')).toBe('https://images.example.com/c.png');
    expect(image.getAttribute('referrerpolicy')).toBe('no-referrer');
  });

  it('says so for an image source it cannot show', () => {
    const { container } = renderBody('![pic](ftp://host/x.png) ![](data:image/png;base64,AA)');
    expect(container.textContent).toContain('pic (link unavailable)');
    expect(container.textContent).toContain('Image (link unavailable)');
  });

  it('copies a code block without its final line break and says so', async () => {
    vi.useFakeTimers();
    const writeText = vi.fn(async () => undefined);
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    renderBody('```\nabc\n```');
    const button = screen.getByRole('button', { name: 'Copy code block' });
    await act(async () => {
      fireEvent.click(button);
    });
    expect(writeText).toHaveBeenCalledWith('abc');
    expect(button).toHaveTextContent('Copied');
    act(() => {
      vi.advanceTimersByTime(1_800);
    });
    expect(button).toHaveTextContent('Copy');
    vi.useRealTimers();
  });

  it('shows a block the parser would choke on as its text, and the rest as Markdown', () => {
    const nested = `${'>'.repeat(5_000)} [x](https://example.com)`;
    const { container } = renderBody(`Ask **@ana**.\n\n${nested}\n\n${'['.repeat(3_000)}`);
    expect(container.querySelector('strong')?.textContent).toBe('@ana');
    expect(container.querySelector('blockquote')).toBeNull();
    expect([...container.querySelectorAll('p.whitespace-pre-wrap')].map((text) => text.textContent)).toEqual([
      nested,
      '['.repeat(3_000),
    ]);
  });

  it('draws a very long body in parts and adds more on request', async () => {
    const paragraph = `${'word '.repeat(2_000)}`;
    const body = Array.from({ length: 20 }, (_, index) => `${index}: ${paragraph}`).join('\n\n');
    const { container } = renderBody(body);
    const shown = container.querySelectorAll('p').length;
    expect(shown).toBeLessThan(20);
    fireEvent.click(screen.getByRole('button', { name: /^Show more/ }));
    await waitFor(() => expect(container.querySelectorAll('p').length).toBeGreaterThan(shown));
  });

  it('lays out a long text a part a frame the first time, and all its shown parts at once when drawn again', async () => {
    const line = 'unbroken '.repeat(5_000);
    const first = renderBody(line);
    expect(first.container.querySelectorAll('p')).toHaveLength(1);
    await waitFor(() => expect(first.container.querySelectorAll('p')).toHaveLength(3));
    first.unmount();
    const again = renderBody(line);
    expect(again.container.querySelectorAll('p')).toHaveLength(3);
  });

  it('draws a dense body within the whole-body size completely, a part at a time', async () => {
    const item = '- **bold** `code` [link](https://example.com/a)\n';
    const body = Array.from({ length: 8 }, (_, index) => `Part ${index}\n\n${item.repeat(20)}`).join('\n\n');
    const { container } = renderBody(body);
    expect(container.querySelectorAll('li').length).toBeLessThan(160);
    await waitFor(() => expect(container.querySelectorAll('li')).toHaveLength(160));
    expect(screen.queryByRole('button', { name: /^Show more/ })).toBeNull();
  });
});
