"use strict";
// What the program says while a batch runs: its progress and its log lines.

// Called by the program with what the batch is working on.
function update_progress(progress) {
  if (!progress || typeof progress !== "object") return;
  const name = progress.tool == null ? "" : String(progress.tool);
  const place = progress.count > 0 && progress.index > 0
    ? say("busy.place", { index: String(progress.index), count: String(progress.count) }) : "";
  const bar = $("progress");
  if (progress.phase === "end") {
    // How the batch ended and its counts, as values: the dialog's words are made from them.
    state.end = { ending: String(progress.ending || "critical_error"),
                  count: Number(progress.count) || 0,
                  succeeded: Number(progress.succeeded) || 0,
                  nothing: Number(progress.nothing) || 0 };
    return;
  }
  if (progress.phase === "done") {
    state.results.push({ id: progress.id, tool: name, ok: Boolean(progress.ok),
                         attempts: state.attempts || 0,
                         error: progress.error ? String(progress.error) : "",
                         failure: progress.failure && typeof progress.failure === "object"
                           ? progress.failure : null,
                         years: state.batchYears });
    return;
  }
  if (progress.phase === "data") {
    $("busy-text").textContent = say("busy.data");
    state.download = null;
  } else if (["install", "remove", "rollback"].includes(progress.phase)) {
    state.attempts = 0;
    $("busy-text").textContent = say({ install: "busy.installing", remove: "busy.removing",
                                       rollback: "busy.rollingBack" }[progress.phase],
                                     { name, place });
    bar.removeAttribute("value");
    $("progress-text").textContent = "";
    state.download = null;
  } else if (progress.phase === "retry") {
    // The try about to be made: when it fails too, this many were made.
    state.attempts = Number(progress.attempt) || 0;
    // The bar would sit still for seconds: the wait is said instead.
    const seconds = Math.max(1, Math.round((Number(progress.wait_ms) || 0) / 1000));
    $("busy-text").textContent = name ? say("busy.downloading", { name, place })
      : say("busy.downloadingData", { place });
    $("progress-text").textContent = say("progress.retrying", {
      seconds: String(seconds), attempt: String(progress.attempt),
      attempts: String(progress.attempts) });
    // What has come so far stays on the bar: the next try asks for the rest.
    const total = Number(progress.total) || 0;
    if (total > 0) {
      bar.max = total;
      bar.value = Math.min(Number(progress.received) || 0, total);
    }
    state.download = null;
  } else if (progress.phase === "download") {
    const received = Number(progress.received) || 0;
    const total = Number(progress.total) || 0;
    // Downloading until the last byte is in, installing from then on.
    const what = total > 0 && received >= total ? "busy.installing" : "busy.downloading";
    $("busy-text").textContent = name ? say(what, { name, place }) : say("busy.data") + place;
    // The speed and the time left once half a second of this download has passed.
    const now = performance.now();
    if (!state.download || state.download.name !== name || received < state.download.received) {
      state.download = { name, start: now, from: received, received };
    }
    state.download.received = received;
    const seconds = (now - state.download.start) / 1000;
    let rate = "";
    if (seconds >= 0.5 && received > state.download.from) {
      const speed = (received - state.download.from) / seconds;
      rate = say("progress.rate", { speed: formatBytes(speed) });
      if (total > received) {
        const left = Math.ceil((total - received) / speed);
        rate += left >= 60
          ? say("progress.leftMinutes", { minutes: String(Math.floor(left / 60)),
                                          seconds: String(left % 60) })
          : say("progress.leftSeconds", { seconds: String(left) });
      }
    }
    if (total > 0) {
      bar.max = total;
      bar.value = Math.min(received, total);
      // Sizes that round alike while bytes are missing are said in bytes: never "1 KB of 1 KB
      // (30 %)".
      const alike = received < total && formatBytes(received) === formatBytes(total);
      const percent = String(Math.floor((received * 100) / total));
      $("progress-text").textContent = alike
        ? say("progress.bytes", { received: String(received), total: String(total), percent, rate })
        : say("progress.sizes", { received: formatBytes(received), total: formatBytes(total),
                                  percent, rate });
    } else {
      bar.removeAttribute("value");
      $("progress-text").textContent = say("progress.received", { received: formatBytes(received),
                                                                 rate });
    }
  }
  // Cut to one line on the bar: the whole text in the tooltip, and for screen readers.
  for (const id of ["busy-text", "progress-text"]) $(id).title = $(id).textContent;
}

// Called by the program for every log line: its English line, its type, and for a batch's step
// the event itself (page_events.js), which the log shows in the page's language. The English line
// stays with the entry: "Copy log" copies it, as the log file has it.
function add_log_entry(message, type, event) {
  const log = $("log");
  const entry = document.createElement("div");
  entry.className = "entry " + (["info", "success", "error"].includes(type) ? type : "info");
  entry.dataset.english = String(message);
  if (event && typeof event === "object") entry.kelvoraEvent = event;
  entry.textContent = logText(entry);
  log.append(entry);
  log.scrollTop = log.scrollHeight;
}
// A page's own line for the log: in its language, and in English for "Copy log".
function add_page_line(key, values, type) {
  add_log_entry(sayIn("en", key, values), type, { page: key, values });
}
// What an entry shows in the page's language: the event's words, else the English line.
function logText(entry) {
  if (languageOf() === "en") return entry.dataset.english;
  const event = entry.kelvoraEvent;
  if (event && typeof event.page === "string") return say(event.page, event.values || {});
  return eventText(event) ?? entry.dataset.english;
}
// The log in the language the page speaks now.
function rewordLog() {
  for (const entry of $("log").children) {
    if (entry.dataset.english !== undefined) entry.textContent = logText(entry);
  }
}
