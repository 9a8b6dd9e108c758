// Every secret the window hands out for pasting elsewhere (an invitation code, a link that holds
// one) is copied here, and only here.
import type { Host } from '../host';

/**
 * Copies `text` for the person to paste: in the desktop window through the host, which puts it on
 * the clipboard alone (never the X11 primary selection, which any middle click pastes) and marks
 * it as a secret that clipboard managers do not keep; in a browser through the page's clipboard.
 * Fails when the clipboard refuses, for one while the window does not have the focus.
 */
export async function copySecret(host: Host | null, text: string): Promise<void> {
  // The page's clipboard refuses a document without the focus; so does every copy here, so that
  // no page in the background replaces what the person copied last.
  if (!document.hasFocus()) throw new Error('not focused');
  if (host) {
    await host.invoke('copy_secret', { text });
    return;
  }
  if (!navigator.clipboard) throw new Error('no clipboard');
  await navigator.clipboard.writeText(text);
}
