// Sends links that would open a new window to the user's default browser through the bridge.
// Runs at document start in every app document, before the page's own scripts, and registers on
// the window in the bubble phase so that page handlers get the first say.
(function () {
  'use strict';

  var EXTERNAL_SCHEMES = ['http:', 'https:', 'mailto:', 'tel:'];
  var HTML_NS = 'http://www.w3.org/1999/xhtml';

  function isAnchor(node) {
    return !!node && node.nodeType === 1 && node.localName === 'a' && node.namespaceURI === HTML_NS;
  }

  // composedPath() reaches into open shadow roots, so anchors inside web components count too.
  function nearestAnchor(event) {
    var path = typeof event.composedPath === 'function' ? event.composedPath() : [];
    for (var i = 0; i < path.length; i++) {
      if (isAnchor(path[i])) return path[i];
    }
    return null;
  }

  function targetOf(anchor) {
    if (anchor.hasAttribute('target')) return anchor.getAttribute('target');
    var doc = anchor.ownerDocument || document;
    var base = doc.querySelector('base[target]');
    return base ? base.getAttribute('target') : '';
  }

  function onClick(event) {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;

    var anchor = nearestAnchor(event);
    if (!anchor) return;
    var href = anchor.getAttribute('href');
    if (href === null) return;
    // Browsers match "_blank" without regard to ASCII case.
    var newWindow = String(targetOf(anchor)).toLowerCase() === '_blank';
    if (!newWindow && !event.ctrlKey && !event.shiftKey) return;

    var url;
    try {
      url = new URL(href, anchor.baseURI || document.baseURI);
    } catch (e) {
      return;
    }
    if (EXTERNAL_SCHEMES.indexOf(url.protocol) < 0) return;

    // Without a bridge there is nobody to hand the address to: leave the click to the web view.
    var bridge = window.__QUORVEL_BRIDGE__;
    if (!bridge || typeof bridge.invoke !== 'function') return;

    event.preventDefault();
    // Fire and forget: a refused or failed open leaves nothing to show.
    try {
      var pending = bridge.invoke('plugin:opener|open_url', { url: url.href });
      if (pending && typeof pending.catch === 'function') pending.catch(function () {});
    } catch (e) {
      // nothing to show
    }
  }

  window.addEventListener('click', onClick);
})();
