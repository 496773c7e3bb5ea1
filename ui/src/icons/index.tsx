import type { JSX } from 'preact';

export interface IconProps {
  size?: number;
  className?: string;
  class?: string;
}

type Icon = (props: IconProps) => JSX.Element;

// A fixed icon ignores `size`; the drawing is a function so each render gets fresh vnodes.
function icon(size: number, fixed: boolean, draw: () => JSX.Element): Icon {
  return ({ size: s, className, class: cls }) => {
    const px = fixed ? size : (s ?? size);
    return (
      <svg
        width={px}
        height={px}
        viewBox="0 0 24 24"
        fill="none"
        stroke="currentColor"
        stroke-width="2"
        stroke-linecap="round"
        stroke-linejoin="round"
        aria-hidden="true"
        class={cls ?? className}
      >
        {draw()}
      </svg>
    );
  };
}

export const PowerIcon = icon(30, false, () => (
  <>
    <path d="M12 3v8" />
    <path d="M6.3 6.8a8 8 0 1 0 11.4 0" />
  </>
));
export const ChevronRightIcon = icon(18, false, () => <path d="m9 6 6 6-6 6" />);
export const ChevronLeftIcon = icon(20, true, () => <path d="m15 6-6 6 6 6" />);
export const BoltIcon = icon(20, false, () => <path d="M13 2 4 14h7l-1 8 9-12h-7z" />);
export const CrownIcon = icon(20, false, () => <path d="m3 8 4.5 4L12 5l4.5 7L21 8l-2 11H5z" />);
export const UserIcon = icon(20, false, () => (
  <>
    <circle cx="12" cy="8" r="4" />
    <path d="M4 21a8 8 0 0 1 16 0" />
  </>
));
export const ArrowDownIcon = icon(14, true, () => <path d="M12 4v14m0 0-6-6m6 6 6-6" />);
export const ArrowUpIcon = icon(14, true, () => <path d="M12 20V6m0 0-6 6m6-6 6 6" />);
export const CheckIcon = icon(18, true, () => <path d="m5 12 5 5 9-10" />);
export const RouteIcon = icon(20, false, () => (
  <>
    <circle cx="6" cy="6" r="2.5" />
    <circle cx="18" cy="18" r="2.5" />
    <path d="M8.5 6H15a3 3 0 0 1 0 6H9a3 3 0 0 0 0 6h6.5" />
  </>
));
export const ReceiptIcon = icon(20, false, () => (
  <>
    <path d="M6 3h12v18l-3-2-3 2-3-2-3 2z" />
    <path d="M9 8h6M9 12h6" />
  </>
));
export const KeyIcon = icon(20, false, () => (
  <>
    <circle cx="8" cy="15" r="4" />
    <path d="m11 12 8-8m-3 3 3 3" />
  </>
));
export const GiftIcon = icon(20, false, () => (
  <>
    <rect x="3" y="8" width="18" height="4" rx="1" />
    <path d="M12 8v13M5 12v8h14v-8M8 8a2.5 2.5 0 1 1 4-2 2.5 2.5 0 1 1 4 2" />
  </>
));
export const HelpIcon = icon(20, false, () => (
  <>
    <circle cx="12" cy="12" r="9" />
    <path d="M9.5 9.5a2.5 2.5 0 1 1 3.5 2.3c-.7.4-1 1-1 1.7M12 17h.01" />
  </>
));
export const InfoIcon = icon(20, false, () => (
  <>
    <circle cx="12" cy="12" r="9" />
    <path d="M12 11v5M12 8h.01" />
  </>
));
export const SignOutIcon = icon(20, false, () => <path d="M10 4H5v16h5M15 8l4 4-4 4M19 12H9" />);
