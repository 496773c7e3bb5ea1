// The page's view of the bridge: window.__QUORVEL_BRIDGE__.invoke(command, args, options).
// Resolves with the command's JSON result, rejects with an Error carrying the native text.
(function () {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__QUORVEL_BRIDGE__')) return;
  var doc = document;
  var dispatch = EventTarget.prototype.dispatchEvent;
  var Custom = CustomEvent;
  var bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  var nonce = Array.prototype.map.call(bytes, function (b) { return (b < 16 ? '0' : '') + b.toString(16); }).join('');
  var linked = false;
  var nextId = 1;
  var pending = new Map();

  function hello() { dispatch.call(doc, new Custom('quorvel-bridge-hello', { detail: nonce })); }
  function onAck() {
    linked = true;
    doc.removeEventListener('quorvel-bridge-relay-ready', hello, true);
    doc.removeEventListener('quorvel-bridge-ack-' + nonce, onAck, true);
  }
  function onResponse(event) {
    var response;
    try { response = JSON.parse(event.detail); } catch (e) { return; }
    var call = response && pending.get(response.id);
    if (!call) return;
    pending.delete(response.id);
    if (!response.ok) { call.reject(new Error(String(response.payload))); return; }
    try { call.resolve(JSON.parse(response.payload)); } catch (e) { call.reject(new Error('Malformed bridge result')); }
  }
  doc.addEventListener('quorvel-bridge-ack-' + nonce, onAck, true);
  doc.addEventListener('quorvel-bridge-relay-ready', hello, true);
  doc.addEventListener('quorvel-bridge-response-' + nonce, onResponse, true);
  // Whichever of the two scripts runs second completes the introduction; both run before any page
  // script, and the listeners go once the relay has acknowledged.
  hello();

  function invoke(command, args, options) {
    return new Promise(function (resolve, reject) {
      if (!linked) { reject(new Error('Bridge is not available')); return; }
      var body;
      try {
        body = JSON.stringify({ cmd: String(command), args: args === undefined ? {} : args });
      } catch (e) {
        reject(new Error('Bridge arguments cannot be sent: ' + (e && e.message)));
        return;
      }
      var id = nextId++;
      pending.set(id, { resolve: resolve, reject: reject });
      dispatch.call(doc, new Custom('quorvel-bridge-request-' + nonce, { detail: JSON.stringify({ id: id, body: body }) }));
    });
  }

  Object.defineProperty(window, '__QUORVEL_BRIDGE__', {
    value: Object.freeze({ invoke: invoke }),
    writable: false, enumerable: false, configurable: false,
  });
})();
