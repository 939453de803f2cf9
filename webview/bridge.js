// The page side of bound native functions. Runs at the creation of every document, before the
// document's own scripts. A call posts one string to the host: the call id, a space, the
// length of the name in UTF-16 units, a space, the name and the argument array as
// JSON.stringify wrote it. The host answers with the call id, a space and the result text, or
// refuses the call with an exclamation mark, the call id, a space and the reason. An event of the
// host comes as an at sign, the event's name, a space and its detail as JSON text (or nothing),
// and is dispatched on window.
(function () {
  'use strict';
  const channel = window.chrome && window.chrome.webview;
  if (!channel || window.__webviewBridge) return;
  // Only the top-level document gets the functions. The host hears the top-level document
  // alone, so a call from a frame would never be answered; without the functions a frame's page
  // sees an ordinary browser tab and takes its own way.
  if (window.top !== window) return;

  const pending = new Map();
  // Ids start at a random point in each document, so that an answer meant for a call of an
  // earlier document in the window (one that reloaded or moved on while the call ran) matches
  // no call of this one.
  let lastId = crypto.getRandomValues(new Uint32Array(1))[0] * 1024;

  function call(name, args) {
    const id = ++lastId;
    return new Promise(function (resolve, reject) {
      pending.set(id, { resolve: resolve, reject: reject });
      channel.postMessage(id + ' ' + name.length + ' ' + name + JSON.stringify(args));
    });
  }

  function raise(name, detailText) {
    let detail = null;
    if (detailText !== '') {
      try {
        detail = JSON.parse(detailText);
      } catch (error) {
        return;
      }
    }
    window.dispatchEvent(new CustomEvent(name, { detail: detail }));
  }

  channel.addEventListener('message', function (event) {
    const message = event.data;
    if (typeof message !== 'string') return;
    const space = message.indexOf(' ');
    if (space <= 0) return;
    if (message[0] === '@') {
      raise(message.slice(1, space), message.slice(space + 1));
      return;
    }
    const refused = message[0] === '!';
    const id = Number(message.slice(refused ? 1 : 0, space));
    const callbacks = pending.get(id);
    if (!callbacks) return;
    pending.delete(id);
    const text = message.slice(space + 1);
    if (refused) {
      callbacks.reject(new Error(text));
      return;
    }
    if (text === '') {
      callbacks.resolve(undefined);
      return;
    }
    let value;
    try {
      value = JSON.parse(text);
    } catch (error) {
      callbacks.reject(new Error('Failed to parse binding result as JSON'));
      return;
    }
    callbacks.resolve(value);
  });

  Object.defineProperty(window, '__webviewBridge', {
    value: Object.freeze({
      bind: function (name) {
        window[name] = function () {
          return call(name, Array.prototype.slice.call(arguments));
        };
      },
    }),
  });
})();
