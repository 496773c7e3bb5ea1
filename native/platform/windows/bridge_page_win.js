// The page-side bridge object over the web view's message channel; the host adds it only to app
// documents. A call goes out as "<document>:<id>:<json>" so that even a message the host cannot read
// gets its answer; a reply carries both back, and a rejection's text becomes the Error's message.
// The document tag is random per document: a reply to a call the previous document made while this
// one was loading names that document, not this one, and is ignored here.
(() => {
  if (window !== window.top || !window.chrome || !chrome.webview) return;
  const webview = chrome.webview;
  const words = new Uint32Array(4);
  crypto.getRandomValues(words);
  const documentTag = Array.from(words, (w) => w.toString(16).padStart(8, '0')).join('');
  const pending = new Map();
  let next = 1;
  webview.addEventListener('message', (event) => {
    const reply = event.data;
    if (!reply || reply.doc !== documentTag || typeof reply.id !== 'number' || !pending.has(reply.id)) return;
    const { resolve, reject } = pending.get(reply.id);
    pending.delete(reply.id);
    if (reply.ok) resolve(reply.result); else reject(new Error(String(reply.error)));
  });
  Object.defineProperty(window, '__QUORVEL_BRIDGE__', {
    value: Object.freeze({
      invoke(cmd, args = {}, options) {
        return new Promise((resolve, reject) => {
          const id = next++;
          let text;
          try { text = JSON.stringify({ cmd, args }); } catch (error) { reject(error); return; }
          pending.set(id, { resolve, reject });
          webview.postMessage(documentTag + ':' + id + ':' + text);
        });
      },
    }),
  });
})();
