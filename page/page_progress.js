"use strict";
// What the program says while a batch runs: its progress and its log lines.

// Called by the program with what the batch is working on.
function update_progress(progress) {
  if (!progress || typeof progress !== "object") return;
  const name = progress.tool == null ? "" : String(progress.tool);
  const place = progress.count > 0 && progress.index > 0
    ? " (" + progress.index + " of " + progress.count + ")" : "";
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
    $("busy-text").textContent = "Shared data package";
    state.download = null;
  } else if (["install", "remove", "rollback"].includes(progress.phase)) {
    state.attempts = 0;
    $("busy-text").textContent = ({ install: "Installing ", remove: "Removing ",
                                    rollback: "Rolling back " })[progress.phase] + name + place;
    bar.removeAttribute("value");
    $("progress-text").textContent = "";
    state.download = null;
  } else if (progress.phase === "retry") {
    // The try about to be made: when it fails too, this many were made.
    state.attempts = Number(progress.attempt) || 0;
    // The bar would sit still for seconds: the wait is said instead.
    const seconds = Math.max(1, Math.round((Number(progress.wait_ms) || 0) / 1000));
    $("busy-text").textContent = "Downloading " + (name || "the shared data package") + place;
    $("progress-text").textContent = "Retrying in " + seconds + " s (attempt " +
      progress.attempt + " of " + progress.attempts + ")";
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
    const what = total > 0 && received >= total ? "Installing " : "Downloading ";
    $("busy-text").textContent = (name ? what + name : "Shared data package") + place;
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
      rate = " · " + formatBytes(speed) + "/s";
      if (total > received) {
        const left = Math.ceil((total - received) / speed);
        rate += " · " + (left >= 60 ? Math.floor(left / 60) + " min " : "") + (left % 60) +
          " s left";
      }
    }
    if (total > 0) {
      bar.max = total;
      bar.value = Math.min(received, total);
      // Sizes that round alike while bytes are missing are said in bytes: never "1 KB of 1 KB
      // (30 %)".
      const alike = received < total && formatBytes(received) === formatBytes(total);
      $("progress-text").textContent = (alike ? received + " of " + total + " bytes"
        : formatBytes(received) + " of " + formatBytes(total)) +
        " (" + Math.floor((received * 100) / total) + " %)" + rate;
    } else {
      bar.removeAttribute("value");
      $("progress-text").textContent = formatBytes(received) + rate;
    }
  }
  // Cut to one line on the bar: the whole text in the tooltip, and for screen readers.
  for (const id of ["busy-text", "progress-text"]) $(id).title = $(id).textContent;
}

// Called by the program for every log line.
function add_log_entry(message, type) {
  const log = $("log");
  const entry = document.createElement("div");
  entry.className = "entry " + (["info", "success", "error"].includes(type) ? type : "info");
  entry.textContent = String(message);
  log.append(entry);
  log.scrollTop = log.scrollHeight;
}
