import type { ReactNode } from 'react';
import { LuBot, LuRoute } from 'react-icons/lu';
import { SiAnthropic, SiGoogle, SiOpenai, SiX } from 'react-icons/si';

const className = 'size-4 shrink-0';

// Brands without a mark in the icon set get the generic one.
const ICONS: Readonly<Record<string, ReactNode>> = {
  OpenAI: <SiOpenai aria-hidden className={className} />,
  OpenRouter: <LuRoute aria-hidden className={className} />,
  Anthropic: <SiAnthropic aria-hidden className={className} />,
  Google: <SiGoogle aria-hidden className={className} />,
  xAI: <SiX aria-hidden className={className} />,
};

/** The provider's mark for its setup button. */
export function ProviderIcon({ provider }: { provider: string }) {
  return ICONS[provider] ?? <LuBot aria-hidden className={className} />;
}
