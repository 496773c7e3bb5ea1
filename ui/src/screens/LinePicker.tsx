// Placeholder until the screen is built; keeps the navigation contract.
export function LinePicker({ onBack, onBuy }: { onBack: () => void; onBuy: () => void }) {
  void onBack;
  void onBuy;
  return <section aria-label="LinePicker" />;
}
