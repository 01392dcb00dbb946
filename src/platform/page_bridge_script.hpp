#pragma once
// The page's bridge object, the same on every backend: window.__velto, whose invoke(name, args)
// resolves with the command's value or rejects with its plain failure text. It sends each call as a
// "velto-bridge-call" DOM event of the top-level document (detail: {id, name, args} or {id, name,
// bytes: true} as JSON text) and takes each answer from a "velto-bridge-reply" event (detail: {id,
// envelope} or {id, failure}); the backend's relay carries both between the document and the shell.
#include <string_view>

namespace velto::platform {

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

}  // namespace velto::platform
