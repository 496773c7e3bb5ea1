// Placeholder until the screen is built; keeps the navigation contract.
export function PlansScreen() {

  return <section aria-label="PlansScreen" />;
}
