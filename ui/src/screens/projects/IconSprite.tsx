// Icons that repeat down a list, drawn once: each row shows a <use> of a
// symbol instead of its own copy of the icon's paths. Forty link and trash
// icons in a project's rows, fifty folder icons in the list, cost as much to
// create as the rest of those rows together.
import type { IconType } from 'react-icons';

/** The symbols, out of sight and out of the layout; ids must be unique in the page. */
export function IconSprite({ icons }: { icons: Record<string, IconType> }) {
  return (
    <svg aria-hidden className="pointer-events-none absolute size-0 overflow-hidden">
      {Object.entries(icons).map(([id, Icon]) => (
        <symbol key={id} id={id} viewBox="0 0 24 24">
          <Icon size="100%" />
        </symbol>
      ))}
    </svg>
  );
}

/** One icon of a sprite, sized and coloured by its class like the icon itself. */
export function SpriteIcon({ id, className }: { id: string; className: string }) {
  return (
    <svg aria-hidden className={className}>
      <use href={`#${id}`} />
    </svg>
  );
}
