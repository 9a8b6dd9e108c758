// The brand mark: three slanted bars on a 64 by 56 canvas, shown as a decorative image.
import markUrl from './brand-mark.svg';

export function BrandMark() {
  return <img class="mark" src={markUrl} alt="" />;
}
