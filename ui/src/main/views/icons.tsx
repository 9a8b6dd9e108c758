// The outline icons of the console, one per meaning, and the icon button built from them.
import type { ComponentChildren } from 'preact';
import { Megaphone, Radio, Users, type LucideIcon } from 'lucide-preact';
import type { IconName } from '../../session/seats';

const CHANNEL_ICONS: Record<IconName, LucideIcon> = {
  group: Users,
  radio: Radio,
  megaphone: Megaphone,
};

export function ChannelIcon({ icon }: { icon: IconName }) {
  const Icon = CHANNEL_ICONS[icon];
  return <Icon />;
}

interface IconButtonProps {
  label: string;
  pressed?: boolean;
  disabled?: boolean;
  onClick: () => void;
  children: ComponentChildren;
}

/** A button whose accessible name and tooltip are its label and whose content is an icon. */
export function IconButton({ label, pressed, disabled, onClick, children }: IconButtonProps) {
  return (
    <button
      type="button"
      aria-label={label}
      title={label}
      aria-pressed={pressed}
      disabled={disabled}
      onClick={onClick}
    >
      {children}
    </button>
  );
}
