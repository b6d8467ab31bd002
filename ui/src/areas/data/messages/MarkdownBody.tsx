import {
  createContext,
  memo,
  useContext,
  useEffect,
  useMemo,
  useState,
  type ComponentProps,
  type ReactElement,
  type ReactNode,
} from 'react';
import Markdown, { type Components } from 'react-markdown';
import { isLocalImagePath } from '../media/chatImages';
import { LocalImageThumbnail } from '../media/LocalImageThumbnail';
import { openExternalLink, safeHttpUrl } from '../../../kit/externalLinks';
import { splitAttachments } from './attachments';
import { CodeBlock } from './CodeBlock';
import { noteDrawn, wasDrawn } from './drawnTexts';
import { LinkWithPreview } from './LinkWithPreview';
import { cachedMarkdown, isMarkdownCached, pluginsFor, type RemarkPlugins } from './markdownCache';
import { bodyPages, revealSteps, type BodyPart } from './markdownBlocks';
import { referenceClass, type Reference } from './mentionPattern';
import { RemoteImage } from './RemoteImage';

export interface MarkdownBodyProps {
  body: string;
  role: 'user' | 'assistant';
  references?: readonly Reference[];
  onOpenReference: (href: string) => void;
}

const NO_REFERENCES: readonly Reference[] = [];

function textOf(node: ReactNode): string {
  if (typeof node === 'string' || typeof node === 'number') return String(node);
  if (Array.isArray(node)) return node.map(textOf).join('');
  if (node && typeof node === 'object' && 'props' in node) {
    return textOf((node as ReactElement<{ children?: ReactNode }>).props.children);
  }
  return '';
}

function decodedPath(source: string): string {
  try {
    return decodeURIComponent(source);
  } catch {
    return source;
  }
}

interface ReferenceLinks {
  byHref: ReadonlyMap<string, Reference>;
  onOpenReference: (href: string) => void;
}

// The components below are module constants, so a change of the references never
// remounts a body's elements; they read the references of their body from here.
const ReferenceLinksContext = createContext<ReferenceLinks>({ byHref: new Map(), onOpenReference: () => undefined });

function BodyLink({ href, children }: ComponentProps<'a'>) {
  const { byHref, onOpenReference } = useContext(ReferenceLinksContext);
  const reference = href === undefined ? undefined : byHref.get(href);
  if (reference && href !== undefined) {
    return (
      <LinkWithPreview
        href={href}
        className={`chat-reference ${referenceClass(reference.label)}`}
        preview={reference.preview ?? <strong>{reference.label}</strong>}
        action={reference.action ?? 'Open'}
        onActivate={() => onOpenReference(href)}
      >
        {children}
      </LinkWithPreview>
    );
  }
  const url = safeHttpUrl(href);
  if (!url) return <span>{children}</span>;
  return (
    <LinkWithPreview
      href={url}
      className="chat-external-link"
      preview={
        <>
          <strong className="block">{new URL(url).host}</strong>
          <span className="text-xs text-default-500">{url}</span>
        </>
      }
      action="Open in browser"
      onActivate={() => void openExternalLink(url).catch(() => undefined)}
    >
      {children}
    </LinkWithPreview>
  );
}

const MARKDOWN_COMPONENTS: Components = {
  a: BodyLink,
  img: ({ src, alt }) => {
    const source = typeof src === 'string' ? src : '';
    if (source.startsWith('/')) return <LocalImageThumbnail path={decodedPath(source)} alt={alt || undefined} />;
    const url = safeHttpUrl(source);
    if (url) return <RemoteImage src={url} alt={alt || 'Chat image'} />;
    return <span className="text-default-500">{`${alt || 'Image'} (link unavailable)`}</span>;
  },
  pre: ({ children }) => {
    const code: unknown = Array.isArray(children) ? children[0] : children;
    const className = (code as ReactElement<{ className?: string }> | undefined)?.props?.className ?? '';
    const language = /(?:^|\s)language-(\S+)/.exec(className)?.[1];
    return <CodeBlock language={language} code={textOf(children)} />;
  },
  table: (props: ComponentProps<'table'>) => (
    <div className="my-2 overflow-x-auto">
      <table {...props} />
    </div>
  ),
};

function MarkdownBodyView({ body, role, references = NO_REFERENCES, onOpenReference }: MarkdownBodyProps) {
  const { body: text, paths } = useMemo(() => splitAttachments(body), [body]);
  const plugins = pluginsFor(references);
  const links = useMemo<ReferenceLinks>(
    () => ({ byHref: new Map(references.map((reference) => [reference.href, reference])), onOpenReference }),
    [references, onOpenReference],
  );
  const pages = useMemo(() => bodyPages(text), [text]);
  const steps = useMemo(() => revealSteps(pages), [pages]);
  const [step, setStep] = useState(0);
  // Pages parsed and drawn before (the row scrolled out of view and back) are
  // drawn at once; the first page not yet parsed or drawn starts the
  // one-a-frame drawing.
  const [drawn, setDrawn] = useState(() => cachedPageCount(pages, plugins) + 1);
  const shownPages = steps[Math.min(step, steps.length - 1)]!;
  // One page a frame: each is parsed and laid out in a step of its own, so a
  // long or dense body never holds the window at once.
  useEffect(() => {
    if (drawn >= shownPages) return;
    const frame = requestAnimationFrame(() => setDrawn((count) => count + 1));
    return () => cancelAnimationFrame(frame);
  }, [drawn, shownPages]);
  const hiddenSteps = steps.length - 1 - step;

  return (
    <ReferenceLinksContext.Provider value={links}>
      <div className={`markdown-body markdown-body--${role}`}>
        {pages.slice(0, Math.min(drawn, shownPages)).map((page, index) => (
          <BodyPage key={index} parts={page} plugins={plugins} />
        ))}
        {hiddenSteps > 0 && (
          <button
            type="button"
            onClick={() => setStep((count) => count + 1)}
            className="mt-2 rounded-medium px-2 py-1 text-sm font-medium text-primary outline-none hover:bg-primary-50 focus-visible:ring-2 focus-visible:ring-focus"
          >
            Show more ({hiddenSteps} more {hiddenSteps === 1 ? 'part' : 'parts'})
          </button>
        )}
        {paths.length > 0 && (
          <div role="group" aria-label="Attachments" className="mt-2 flex flex-wrap gap-2">
            {paths.map((path) =>
              isLocalImagePath(path) ? (
                <LocalImageThumbnail key={path} path={path} />
              ) : (
                <span key={path} title={path} className="rounded-medium bg-default-100 px-2 py-1 font-mono text-xs">
                  {path}
                </span>
              ),
            )}
          </div>
        )}
      </div>
    </ReferenceLinksContext.Provider>
  );
}

function isPartReady(part: BodyPart, plugins: RemarkPlugins): boolean {
  if (part.kind === 'markdown') return isMarkdownCached(part.text, plugins);
  return wasDrawn(part.kind === 'code' ? part.code : part.text);
}

function cachedPageCount(pages: readonly (readonly BodyPart[])[], plugins: RemarkPlugins): number {
  let count = 0;
  while (count < pages.length && pages[count]!.every((part) => isPartReady(part, plugins))) count += 1;
  return count;
}

function BodyPage({ parts, plugins }: { parts: readonly BodyPart[]; plugins: RemarkPlugins }) {
  return parts.map((part, index) => {
    if (part.kind === 'markdown') return <MarkdownPage key={index} text={part.text} plugins={plugins} />;
    noteDrawn(part.kind === 'code' ? part.code : part.text);
    if (part.kind === 'code') return <CodeBlock key={index} language={part.language} code={part.code} />;
    return (
      <p key={index} className="whitespace-pre-wrap">
        {part.text}
      </p>
    );
  });
}

interface MarkdownPageProps {
  text: string;
  plugins: RemarkPlugins;
}

// Each page parses only when its own text changes, and a text parsed before
// (its row drawn again after scrolling away) is not parsed again.
const MarkdownPage = memo(function MarkdownPage({ text, plugins }: MarkdownPageProps) {
  return cachedMarkdown(text, plugins, () =>
    Markdown({ remarkPlugins: plugins, components: MARKDOWN_COMPONENTS, children: text }),
  );
});

/** A message body: Markdown with reference chips, safe links, code blocks and attachments. */
export const MarkdownBody = memo(MarkdownBodyView);
