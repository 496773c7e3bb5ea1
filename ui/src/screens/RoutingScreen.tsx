// Placeholder until the screen is built; keeps the navigation contract.
export function RoutingScreen({ onBack }: { onBack: () => void }) {
  void onBack;
  return <section aria-label="RoutingScreen" />;
}
