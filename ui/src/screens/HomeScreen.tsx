// Placeholder until the screen is built; keeps the navigation contract.
export function HomeScreen({ onOpen }: { onOpen: (target: 'buy' | 'nodes' | 'route') => void }) {
  void onOpen;
  return <section aria-label="HomeScreen" />;
}
