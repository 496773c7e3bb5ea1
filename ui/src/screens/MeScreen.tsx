// Placeholder until the screen is built; keeps the navigation contract.
export function MeScreen({ onAccount }: { onAccount: () => void }) {
  void onAccount;
  return <section aria-label="MeScreen" />;
}
