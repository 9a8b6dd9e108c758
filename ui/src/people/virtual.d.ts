declare module 'virtual:halvane-portraits' {
  /** One JPEG data URL per seat, in seat order. */
  const portraits: readonly string[];
  export default portraits;
}
