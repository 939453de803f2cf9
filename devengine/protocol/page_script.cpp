/*
 * Builds the script that gives a document window.chrome.webview. Inside it, postMessage hands text
 * to sendText, which calls the binding directly if the text is short and nothing is queued, and
 * otherwise queues it for pump to send in batches. Messages from the host enter through the
 * deliver function and leave as events on a private EventTarget. Each binding is kept in a
 * variable at its first use and deleted from window. The marks and the length prefix written here
 * are the format that PageMessageAssembly::take reads, so the two must change together.
 */
#include "devengine/protocol/page_script.h"

namespace devengine {

namespace {

// postMessage sends a string message as it is and any other message as its JSON text, as the
// host reads it through get_WebMessageAsJson; the host's messages come as values, through one
// function that the engine calls with each, and are dispatched as a MessageEvent named
// "message", to the listeners added with addEventListener.
constexpr const char* kScript = R"script((function (bindingName, deliverName, closeBindingName) {
  'use strict';
  // The browser would close its own window; WebView2 leaves that to the host, which hears of
  // it as WindowCloseRequested. A frame's close() does nothing, as in a browser.
  let askToClose = null;
  function takeCloseBinding() {
    if (!askToClose && typeof window[closeBindingName] === 'function') {
      askToClose = window[closeBindingName];
      try { delete window[closeBindingName]; } catch (e) {}
    }
    return askToClose;
  }
  setTimeout(takeCloseBinding, 0);
  if (window === window.top) {
    window.close = function close() {
      const binding = takeCloseBinding();
      if (binding) binding('');
    };
  }
  if (!window.chrome) {
    Object.defineProperty(window, 'chrome', { value: {}, writable: true, configurable: true });
  }
  if (window.chrome.webview) return;
  // The browser adds the binding to the document's global object just after this script ran;
  // it is taken from there at the first use (or the first task) and removed.
  let send = null;
  function takeBinding() {
    if (!send && typeof window[bindingName] === 'function') {
      send = window[bindingName];
      try { delete window[bindingName]; } catch (e) {}
    }
    return send;
  }
  setTimeout(takeBinding, 0);
  const events = new EventTarget();
  // The browser carries one long protocol message many times slower than the same text in
  // pieces of some tens of kilobytes, so a long message goes in pieces: the first marked with
  // its kind in capitals and its whole length, the others with "+". A cut between the two
  // surrogates of a pair does no harm: the protocol carries each lone half as it is.
  const pieceLength = 60000;
  // The pieces go out a few milliseconds' worth at a time, each batch a task of its own: sent all
  // at once they held the page's thread (its frames, its input) for as long as the browser took
  // to carry them, seconds for a text of tens of megabytes, where WebView2 copies the message
  // and lets the page go on. Messages keep their order: one posted meanwhile waits its turn.
  const batchMs = 8;
  const now = performance.now.bind(performance);
  const queue = [];  // {kind, text, start}: messages not yet sent in full, oldest first
  let pumping = false;
  const wake = new MessageChannel();
  const wakeUp = MessagePort.prototype.postMessage.bind(wake.port2, null);
  wake.port1.onmessage = pump;
  function pump() {
    const binding = takeBinding();
    const until = now() + batchMs;
    while (queue.length > 0 && binding) {
      const message = queue[0];
      const end = Math.min(message.start + pieceLength, message.text.length);
      if (message.text.length <= pieceLength) {
        binding(message.kind + message.text);
      } else {
        const piece = message.text.slice(message.start, end);
        binding(message.start === 0 ? message.kind.toUpperCase() + message.text.length + ':' + piece : '+' + piece);
      }
      message.start = end;
      if (end === message.text.length) queue.shift();
      if (now() >= until) break;
    }
    pumping = queue.length > 0 && !!binding;
    if (pumping) wakeUp();
  }
  function sendText(kind, text) {
    const binding = takeBinding();
    if (!binding) return;
    if (text.length <= pieceLength && queue.length === 0) {
      binding(kind + text);
      return;
    }
    queue.push({ kind: kind, text: text, start: 0 });
    if (!pumping) {
      pumping = true;
      pump();
    }
  }
  const webview = Object.freeze({
    postMessage: function (message) {
      // A string goes as it is, marked "s", so that a call's megabytes are neither quoted here
      // nor parsed again by the host; any other value as its JSON text, marked "j".
      if (typeof message === 'string') {
        sendText('s', message);
        return;
      }
      const json = JSON.stringify(message);
      if (json === undefined) throw new TypeError('The message cannot be sent as JSON');
      sendText('j', json);
    },
    addEventListener: function (type, listener, options) { events.addEventListener(type, listener, options); },
    removeEventListener: function (type, listener, options) { events.removeEventListener(type, listener, options); },
  });
  Object.defineProperty(window.chrome, 'webview', { value: webview, enumerable: true });
  Object.defineProperty(window, deliverName, {
    value: function (data) { events.dispatchEvent(new MessageEvent('message', { data: data })); },
  });
}))script";

}  // namespace

// The script is one function expression in parentheses, and the call appended here runs it at
// once, so its variables stay out of the page's global scope. With the pieces of 60000 units set
// in the script, a string of 130000 goes out as "S130000:" with the first 60000, "+" with the next
// 60000 and "+" with the last 10000. In a document that already has window.chrome.webview the
// script returns early and leaves that object and its deliver function as they are.
std::string pageScript(const std::string& bindingName, const std::string& deliverName,
                       const std::string& closeBindingName) {
  // The arguments must stand in the order of the script's parameters: binding, deliver function,
  // close binding. Names a, b and c end the text with ('a', 'b', 'c');. They are pasted between
  // single quotes without escaping, so a name must hold no quote, backslash or line break, which
  // would end or alter the literal.
  return std::string(kScript) + "('" + bindingName + "', '" + deliverName + "', '" + closeBindingName + "');";
}

}  // namespace devengine
