// Runs in the private script world, which alone sees the message handler. It serves exactly one
// page-side bridge object: the first that introduces itself with its per-document nonce at
// document start, before any page script can listen. Requests and replies travel as JSON text in
// events whose names carry that nonce.
(function () {
  'use strict';
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers.quorvelBridge;
  if (!handler) return;
  var nonce = null;
  function errorText(e) {
    if (e && typeof e === 'object' && 'message' in e) return String(e.message);
    return String(e);
  }
  function respond(id, ok, payload) {
    document.dispatchEvent(new CustomEvent('quorvel-bridge-response-' + nonce,
      { detail: JSON.stringify({ id: id, ok: ok, payload: payload }) }));
  }
  function onRequest(event) {
    var request;
    try { request = JSON.parse(event.detail); } catch (e) { return; }
    if (!request || typeof request.id !== 'number' || typeof request.body !== 'string') return;
    var id = request.id;
    // Posted now rather than in a later microtask: work the page queued meanwhile (a render) would
    // hold the message back, and the first reads of a start wait for their answers.
    var reply;
    try { reply = handler.postMessage(request.body); } catch (e) { reply = Promise.reject(e); }
    Promise.resolve(reply)
      .then(function (result) { respond(id, true, typeof result === 'string' ? result : 'null'); },
            function (e) { respond(id, false, errorText(e)); });
  }
  function onHello(event) {
    if (nonce !== null || typeof event.detail !== 'string' || !/^[0-9a-f]{32}$/.test(event.detail)) return;
    nonce = event.detail;
    document.removeEventListener('quorvel-bridge-hello', onHello, true);
    document.addEventListener('quorvel-bridge-request-' + nonce, onRequest, true);
    document.dispatchEvent(new CustomEvent('quorvel-bridge-ack-' + nonce));
  }
  document.addEventListener('quorvel-bridge-hello', onHello, true);
  document.dispatchEvent(new CustomEvent('quorvel-bridge-relay-ready'));
})();
