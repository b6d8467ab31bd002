import { Button, Chip, Link } from '@heroui/react';
import { useRef, useState, type ChangeEvent } from 'react';
import { LuFileUp, LuRotateCcw } from 'react-icons/lu';
import { errorMessage } from '../../kit/errorMessage';
import { openExternalLink } from '../../kit/externalLinks';
import { ViewHeader } from '../../kit/views/ViewHeader';
import { frameSummary, installLocalFrameFile, restoreBundledFrame } from '../../areas/data/catalog/frameSettings';
import { useModelFrame } from '../../areas/data/catalog/frameStore';
import { frameSectionId } from '../../areas/data/catalog/framesStore';
import { FrameSection, Outcome, type OutcomeLine } from './FrameSection';
import { ProviderFrameSection } from './ProviderFrameSection';

function researchedLine(researchedAt: string): string {
  const date = new Date(researchedAt);
  return Number.isNaN(date.getTime())
    ? 'Rankings pending release research.'
    : `Researched ${date.toLocaleDateString(undefined, { year: 'numeric', month: 'long', day: 'numeric' })}`;
}

/** The model picker: the frame in use, a local replacement, the bundled one back. */
function ModelPickerSection() {
  const frame = useModelFrame();
  const fileInput = useRef<HTMLInputElement>(null);
  const [outcome, setOutcome] = useState<OutcomeLine>();

  const install = async (event: ChangeEvent<HTMLInputElement>) => {
    const file = event.target.files?.[0];
    event.target.value = '';
    if (!file) return;
    try {
      setOutcome({ ok: true, text: installLocalFrameFile(await file.text()) });
    } catch (error) {
      setOutcome({ ok: false, text: errorMessage(error) });
    }
  };

  return (
    <FrameSection
      id={frameSectionId('model-picker')}
      title={frame.name}
      badge={
        <Chip size="sm" variant="flat" color="primary">
          Installed
        </Chip>
      }
    >
      <p className="text-sm font-medium text-foreground">{frameSummary(frame)}</p>
      <p className="text-sm text-default-500">
        Exclusive model-picker access. Installing a replacement overrides the current frame for the soul and
        chief-of-staff pickers.
      </p>
      <p className="text-xs text-default-500">
        {researchedLine(frame.researchedAt)} · Rankings ship with each Model Picker release.
      </p>
      <div className="rounded-xl border border-dashed border-divider bg-default-50 px-4 py-3 dark:bg-default-50/40">
        <p className="text-sm font-medium text-foreground">Install locally</p>
        <p className="mt-0.5 text-xs text-default-500">
          Install a model-picker JSON file from your computer without store submission or review. Local installations
          are saved on this device and can replace the bundled picker.
        </p>
        <input
          ref={fileInput}
          id="frame-file-input"
          type="file"
          accept="application/json,.json"
          aria-label="Choose local model-picker file (JSON)"
          className="sr-only"
          onChange={(event) => void install(event)}
        />
        <div className="mt-3 flex flex-wrap gap-2">
          <Button
            size="sm"
            variant="flat"
            color="primary"
            startContent={<LuFileUp aria-hidden className="size-4" />}
            onPress={() => fileInput.current?.click()}
          >
            Choose local model-picker file (JSON)
          </Button>
          <Button
            id="frame-restore-bundled"
            size="sm"
            variant="light"
            startContent={<LuRotateCcw aria-hidden className="size-4" />}
            onPress={() => setOutcome({ ok: true, text: restoreBundledFrame() })}
          >
            Restore bundled frame
          </Button>
        </div>
      </div>
      <Outcome id="frame-picker-outcome" line={outcome} />
      <ol aria-label="Ranked models" className="divide-y divide-divider rounded-xl border border-divider">
        {frame.models.map((model) => (
          <li key={model.id} className="flex items-center gap-3 px-4 py-2 text-sm">
            <span className="w-24 shrink-0 truncate text-xs text-default-500">{model.provider}</span>
            <span className="min-w-0 flex-1 truncate text-foreground">{model.name}</span>
            <span className="w-10 text-right font-mono text-xs text-default-600 tabular-nums">{model.score}</span>
            <Link
              href={model.source}
              size="sm"
              onClick={(event) => {
                event.preventDefault();
                openExternalLink(model.source).catch((error: unknown) =>
                  setOutcome({ ok: false, text: errorMessage(error) }),
                );
              }}
            >
              Source
            </Link>
          </li>
        ))}
      </ol>
    </FrameSection>
  );
}

/** The frames view's main page: the model picker and the two hosted providers. */
export function FrameSettingsPage() {
  return (
    <div id="frame-settings" className="min-h-0 flex-1 overflow-y-auto">
      <ViewHeader eyebrow="Plugins" title="Rodudu" description="Rodudu are apps for Brivet." />
      <div className="flex max-w-3xl flex-col gap-5 px-8 py-6">
        <ModelPickerSection />
        <ProviderFrameSection frame="openrouter" />
        <ProviderFrameSection frame="featherless" />
      </div>
    </div>
  );
}
