// Placeholder until the screen is built; keeps the navigation contract.
export function SignInScreen() {

  return <section aria-label="SignInScreen" />;
}
