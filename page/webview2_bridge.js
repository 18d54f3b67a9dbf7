// The page's promise API, window.kelvora.NAME(...args), on the web messages of the WebView2
// runtime (the window on Windows). Each call is posted as the text {"id", "name", "args"}; the
// program posts its answer back as {"id", "ok", "value"} or {"id", "ok": false, "error"}. The
// program puts the names of its operations in place of the empty list below.
(function (operations) {
  const view = window.chrome && window.chrome.webview;
  if (!view) return;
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
  const api = {};
  for (const name of operations) {
    api[name] = (...args) => new Promise((resolve, reject) => {
      const id = next++;
      waiting.set(id, { resolve, reject });
      view.postMessage(JSON.stringify({ id, name, args }));
    });
  }
  Object.defineProperty(window, "kelvora", { value: Object.freeze(api) });
})(/*OPERATIONS*/[]);
