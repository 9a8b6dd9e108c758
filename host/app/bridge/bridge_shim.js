// Runs at document creation, in the same function scope as qwebchannel.js, before any script
// of the page: it gives the page window.__HALVANE_HOST__ and keeps QWebChannel out of its globals.
// MAX_ARGUMENT_TEXT, the host's bound on a command's argument text, is defined before it.
const connected = new Promise((resolve) => {
  new QWebChannel(qt.webChannelTransport, (channel) => resolve(channel.objects.host));
});

const listeners = new Map();

connected.then((host) => {
  host.event.connect((name, payload) => {
    const handlers = listeners.get(name);
    if (!handlers || handlers.size === 0) return;
    const value = JSON.parse(payload);
    for (const handler of [...handlers]) {
      try {
        handler({ payload: value });
      } catch (error) {
        // One failing listener must not keep the event from the others.
        setTimeout(() => {
          throw error;
        });
      }
    }
  });
});

const bridge = Object.freeze({
  invoke(name, args = {}) {
    let text = JSON.stringify(args);
    // The host refuses a text past its bound by the length alone: only enough of it to say so
    // crosses the channel, so a huge argument never holds the window.
    if (text !== undefined && text.length > MAX_ARGUMENT_TEXT) {
      text = text.slice(0, MAX_ARGUMENT_TEXT + 1);
    }
    return connected.then(
      (host) =>
        new Promise((resolve, reject) => {
          host.invoke(String(name), text === undefined ? 'null' : text, (answer) => {
            const { ok, value, error } = JSON.parse(answer);
            if (ok) resolve(value);
            else reject(error);
          });
        }),
    );
  },
  listen(event, handler) {
    if (typeof handler !== 'function') {
      return Promise.reject(new TypeError('listen needs a handler function'));
    }
    return connected.then(() => {
      const name = String(event);
      // A wrapper per call, so listening twice with one function gives two independent listeners.
      const entry = (e) => handler(e);
      if (!listeners.has(name)) listeners.set(name, new Set());
      listeners.get(name).add(entry);
      return () => {
        listeners.get(name)?.delete(entry);
      };
    });
  },
});

Object.defineProperty(window, '__HALVANE_HOST__', {
  value: bridge,
  enumerable: false,
  writable: false,
  configurable: false,
});
