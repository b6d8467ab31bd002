/** A member count for a compact label: exact up to 10, else the largest step below it and "+". */
export function formatMemberCount(count: number): string {
  if (count <= 10) return String(count);
  const steps: [number, string][] = [
    [1_000_000_000, '1B'],
    [100_000_000, '100M'],
    [10_000_000, '10M'],
    [5_000_000, '5M'],
    [1_000_000, '1M'],
    [100_000, '100k'],
    [10_000, '10k'],
    [5_000, '5k'],
    [1_000, '1k'],
    [500, '500'],
    [100, '100'],
    [10, '10'],
  ];
  const [, label] = steps.find(([step]) => step <= count) ?? [10, '10'];
  return `${label}+`;
}
