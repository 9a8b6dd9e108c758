// The brand mark: three slanted bars on a 64 by 56 canvas.
export function BrandMark() {
  return (
    <svg class="mark" viewBox="0 0 64 56" width="1em" role="img" aria-label="" fill="#FF632C">
      <path d="M0 44 12 12h12L12 44Z" />
      <path d="M16 56 36 0h12L28 56Z" />
      <path d="M40 44 52 12h12L52 44Z" />
    </svg>
  );
}
