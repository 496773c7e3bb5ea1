// Placeholder until the screen is built; keeps the navigation contract.
export function AccountPage({ onBack }: { onBack: () => void }) {
  void onBack;
  return <section aria-label="AccountPage" />;
}
