import { SignOutIcon } from '../icons';

/** The full-width danger button shared by switch-account and sign-out. */
export function SignOutButton({ label, onClick }: { label: string; onClick: () => void }) {
  return (
    <button type="button" class="tile signout" onClick={onClick}>
      <SignOutIcon size={18} />
      {label}
    </button>
  );
}
