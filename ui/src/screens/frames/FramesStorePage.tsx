import { Card, CardBody, Chip, Input } from '@heroui/react';
import { LuSearch } from 'react-icons/lu';
import { usePersistedState } from '../../kit/usePersistedState';
import { useModelFrame } from '../../areas/data/catalog/frameStore';
import { useFeatherlessInstalled, useOpenRouterInstalled } from '../../areas/data/catalog/frameSwitches';
import {
  frameSectionId,
  frameStoreCountLabel,
  frameStoreEmptyMessage,
  matchingFrameStoreEntries,
  type FrameStoreEntryId,
} from '../../areas/data/catalog/framesStore';

/** Shows a frame's section on the settings page and takes the keyboard there. */
function focusSection(entry: FrameStoreEntryId): void {
  const section = document.getElementById(frameSectionId(entry));
  section?.scrollIntoView({ block: 'start', behavior: 'smooth' });
  section?.focus({ preventScroll: true });
}

/** The frames store in the sidebar: the frames the app offers, searchable. */
export function FramesStorePage() {
  const frame = useModelFrame();
  const openRouterOn = useOpenRouterInstalled();
  const featherlessOn = useFeatherlessInstalled();
  const [storedQuery, setQuery] = usePersistedState<unknown>('brivet-frames:query', '');
  const query = typeof storedQuery === 'string' ? storedQuery : '';
  const entries = matchingFrameStoreEntries(query, frame.name);

  const card = (entry: FrameStoreEntryId) => {
    switch (entry) {
      case 'model-picker':
        return { name: frame.name, status: 'Installed', meta: `Brivet · v${frame.version}`, on: true };
      case 'openrouter':
        return {
          name: 'OpenRouter',
          status: openRouterOn ? 'Installed · Bundled' : 'Available locally',
          on: openRouterOn,
        };
      case 'featherless':
        return {
          name: 'Featherless',
          status: featherlessOn ? 'Installed · Bundled' : 'Available locally',
          on: featherlessOn,
        };
    }
  };

  return (
    <div id="frames-store" className="flex min-h-0 flex-1 flex-col">
      <div className="px-4 pt-4 pb-3">
        <p className="text-[11px] font-semibold tracking-wider text-default-500 uppercase">Rodudu</p>
        <h2 className="text-lg leading-tight font-semibold text-foreground">Store</h2>
        <p className="mt-0.5 text-xs text-default-500">Apps for your Brivet workspace.</p>
      </div>
      <div className="px-3 pb-2">
        <Input
          id="frames-store-search"
          size="sm"
          aria-label="Search frames"
          placeholder="Search frames"
          value={query}
          onValueChange={setQuery}
          isClearable
          onClear={() => setQuery('')}
          startContent={<LuSearch aria-hidden className="size-4 text-default-400" />}
        />
        <p id="frames-store-count" className="mt-2 px-1 text-xs text-default-500" aria-live="polite">
          {frameStoreCountLabel(entries.length)}
        </p>
      </div>
      <ul className="flex min-h-0 flex-1 flex-col gap-2 overflow-y-auto px-3 pb-4" aria-label="Frames">
        {entries.length === 0 && (
          <li className="px-1 py-6 text-sm text-default-500">{frameStoreEmptyMessage(query)}</li>
        )}
        {entries.map((entry) => {
          const shown = card(entry.id);
          return (
            <li key={entry.id}>
              <Card
                id={`frames-store-${entry.id}`}
                isPressable
                shadow="none"
                onPress={() => focusSection(entry.id)}
                className="w-full border border-divider bg-content1 hover:border-primary/60"
              >
                <CardBody className="gap-1.5 px-3 py-2.5">
                  <span className="text-sm font-semibold text-foreground">{shown.name}</span>
                  <span className="text-xs leading-snug text-default-500">{entry.description}</span>
                  <span className="flex flex-wrap items-center gap-2 pt-0.5">
                    <Chip size="sm" variant="dot" color={shown.on ? 'success' : 'default'}>
                      {shown.status}
                    </Chip>
                    {shown.meta && <span className="text-[11px] text-default-400">{shown.meta}</span>}
                  </span>
                </CardBody>
              </Card>
            </li>
          );
        })}
      </ul>
    </div>
  );
}
