#pragma once
// The page's bridge object and its relay, injected at document start into the top-level frame only.
//
// The message handler lives in an isolated script world that only the relay runs in, so no page
// script and no other frame (a sandboxed or foreign frame the page holds) can post to it. The page's
// world gets one object, window.__velto, whose invoke(name, args) resolves with the command's value
// or rejects with its plain failure text; calls and answers cross between the worlds as JSON texts
// in DOM events of the top-level document.
#include <string_view>

namespace velto::platform {

inline constexpr std::string_view kBridgeWorld = "velto-bridge";
inline constexpr std::string_view kBridgeHandler = "velto";

inline constexpr std::string_view kPageBridgeScript = R"js((function () {
  'use strict';
  if (window.__velto) return;
  var BAD_REPLY = 'invoke failed: the ipc reply is not a valid envelope';
  var pending = new Map();
  var nextId = 0;
  var doc = document;
  function unwrap(envelopeText) {
    var envelope;
    try { envelope = JSON.parse(envelopeText); } catch (e) { throw BAD_REPLY; }
    if (typeof envelope !== 'object' || envelope === null) throw BAD_REPLY;
    if (envelope.ok === true) return envelope.value === undefined ? null : envelope.value;
    if (envelope.ok === false && typeof envelope.error === 'string') throw envelope.error;
    throw BAD_REPLY;
  }
  doc.addEventListener('velto-bridge-reply', function (event) {
    var reply;
    try { reply = JSON.parse(event.detail); } catch (e) { return; }
    var call = pending.get(reply.id);
    if (!call) return;
    pending.delete(reply.id);
    if (typeof reply.failure === 'string') { call.reject(reply.failure); return; }
    try { call.resolve(unwrap(reply.envelope)); } catch (text) { call.reject(text); }
  });
  function invoke(name, args) {
    return new Promise(function (resolve, reject) {
      var id = ++nextId;
      var message = { id: id, name: name };
      // No command reads bytes: they are only marked, and the core names the mistake.
      if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
        message.bytes = true;
      } else {
        message.args = args === undefined ? {} : args;
      }
      var text;
      try { text = JSON.stringify(message); } catch (e) {
        reject('invoke failed: the arguments cannot be sent: ' + (e && e.message ? e.message : String(e)));
        return;
      }
      pending.set(id, { resolve: resolve, reject: reject });
      doc.dispatchEvent(new CustomEvent('velto-bridge-call', { detail: text }));
    });
  }
  Object.defineProperty(window, '__velto', {
    value: Object.freeze({ invoke: invoke }),
    writable: false, enumerable: false, configurable: false
  });
})();)js";

inline constexpr std::string_view kBridgeRelayScript = R"js((function () {
  'use strict';
  var handler = window.webkit.messageHandlers.velto;
  var doc = document;
  function answer(reply) {
    doc.dispatchEvent(new CustomEvent('velto-bridge-reply', { detail: JSON.stringify(reply) }));
  }
  doc.addEventListener('velto-bridge-call', function (event) {
    var call;
    try { call = JSON.parse(event.detail); } catch (e) { return; }
    if (typeof call !== 'object' || call === null || typeof call.id !== 'number') return;
    // A bytes payload is only marked: no command takes one, and the core answers such a call itself.
    var message = call.bytes ? { cmd: call.name, bytes: true } : { cmd: call.name, args: call.args };
    handler.postMessage(message).then(function (envelope) {
      answer({ id: call.id, envelope: envelope });
    }, function (error) {
      answer({ id: call.id, failure: error && error.message ? error.message : String(error) });
    });
  });
})();)js";

// Only under VELTO_TRACE_STARTUP, in the bridge's world: marks the page's first script and the first
// paint of the login view.
inline constexpr std::string_view kStartupTraceScript = R"js((function () {
  var handler = window.webkit.messageHandlers['velto-trace'];
  handler.postMessage('first-script');
  (function waitForLogin() {
    if (!document.querySelector('[data-view="login"]')) { requestAnimationFrame(waitForLogin); return; }
    requestAnimationFrame(function () { requestAnimationFrame(function () { handler.postMessage('login-painted'); }); });
  })();
})();)js";

}  // namespace velto::platform
