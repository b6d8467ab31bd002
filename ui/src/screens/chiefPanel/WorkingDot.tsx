// Still rather than pulsing: a pulse redraws the window every frame for as long as a run works.
export function WorkingDot() {
  return <span title="Working" className="cos-working inline-block size-2 shrink-0 rounded-full bg-success" />;
}
