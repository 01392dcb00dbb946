#pragma once
// The relay of the page's bridge object on WebKitGTK, injected at document start into the top-level
// frame only.
//
// The message handler lives in an isolated script world that only the relay runs in, so no page
// script and no other frame (a sandboxed or foreign frame the page holds) can post to it. Calls and
// answers cross between the page's world and the relay's as JSON texts in DOM events of the
// top-level document.
#include <string_view>

#include "platform/page_bridge_script.hpp"

namespace velto::platform {

inline constexpr std::string_view kBridgeWorld = "velto-bridge";
inline constexpr std::string_view kBridgeHandler = "velto";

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

// Only when the shell is asked to trace start-up (a test build, for bench/startup.sh), in the bridge's
// world: marks the page's first script and the first paint of the login view.
inline constexpr std::string_view kStartupTraceScript = R"js((function () {
  var handler = window.webkit.messageHandlers['velto-trace'];
  handler.postMessage('first-script');
  (function waitForLogin() {
    if (!document.querySelector('[data-view="login"]')) { requestAnimationFrame(waitForLogin); return; }
    requestAnimationFrame(function () { requestAnimationFrame(function () { handler.postMessage('login-painted'); }); });
  })();
})();)js";

}  // namespace velto::platform
