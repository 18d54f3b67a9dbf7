// The page's promise API, window.kelvora.NAME(...args), on the web engine's messages: WebKitGTK's
// script message handler "kelvora" (the window on Linux), whose every message gets a reply, or
// the WebView2 runtime's web messages (the window on Windows). Each call is posted as the text
// {"name", "args"}; on WebView2 it carries an "id" too, and the program posts its answer back as
// {"id", "ok", "value"} or {"id", "ok": false, "error"}. The program puts the names of its
// operations in place of the empty list below.
(function (operations) {
  let post;
  const handler = window.webkit && window.webkit.messageHandlers &&
    window.webkit.messageHandlers.kelvora;
  const view = window.chrome && window.chrome.webview;
  if (handler) {
    post = (name, args) => handler.postMessage(JSON.stringify({ name, args }));
  } else if (view) {
    const waiting = new Map();
    let next = 1;
    view.addEventListener("message", (event) => {
      const answer = event.data;
      const call = answer && typeof answer === "object" ? waiting.get(answer.id) : undefined;
      if (!call) return;  // not an answer to a call of this page
      waiting.delete(answer.id);
      if (answer.ok === true) call.resolve(answer.value);
      else call.reject(new Error(String(answer.error)));
    });
    post = (name, args) => new Promise((resolve, reject) => {
      const id = next++;
      waiting.set(id, { resolve, reject });
      view.postMessage(JSON.stringify({ id, name, args }));
    });
  } else {
    return;
  }
  const api = {};
  for (const name of operations) api[name] = (...args) => post(name, args);
  Object.defineProperty(window, "kelvora", { value: Object.freeze(api) });
})(/*OPERATIONS*/[]);
