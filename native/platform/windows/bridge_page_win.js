// The page-side bridge object over the web view's message channel; the host adds it only to app
// documents. A call goes out as "<id>:<json>" so that even a message the host cannot read gets its
// answer; a reply carries the id, and a rejection's text becomes the Error's message.
(() => {
  if (window !== window.top || !window.chrome || !chrome.webview) return;
  const webview = chrome.webview;
  const pending = new Map();
  let next = 1;
  webview.addEventListener('message', (event) => {
    const reply = event.data;
    if (!reply || typeof reply.id !== 'number' || !pending.has(reply.id)) return;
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
          webview.postMessage(id + ':' + text);
        });
      },
    }),
  });
})();
