"use strict";
// The page's state, the calls to the program and small helpers that every part uses.

// The program provides window.kelvora with its operations, each returning a promise, and calls
// add_log_entry and update_progress (page_progress.js) and reset_gui_after_complete
// (page_dialogs.js).
const $ = (id) => document.getElementById(id);
const state = {
  working: false, operation: "", starter: null, cancelling: false, loadingTools: true,
  toolsError: "", versions: [], tools: [], rows: [], installed: [], results: [],
  installedKnown: false, pendingRemoval: null, pendingRollback: null, queue: [], queued: 0,
  detailsOpener: null,
  end: null,
  // The kinds of batch as the program names them (get_batch_kinds): {kind, operation, stem}.
  kinds: [],
  // What "Verify files" found last (verify_installed), until the next installation.
  integrity: [],
  // After a batch nothing starts again until something is chosen anew: an Enter meant for the
  // closing dialog never runs the last choice once more.
  chooseAgain: false, dialogKey: "",
};
const FILTER_FROM = 8;
const NOT_LISTED = "tools.notListed";
// Offline nothing can be said of the list: a tool is not withdrawn, only not checked.
const NOT_CHECKED = "tools.notChecked";

function bridge() {
  if (!window.kelvora) throw new Error("The program's bridge is not available.");
  return window.kelvora;
}
// An operation the program may not offer (an older program): nothing when it does not.
async function optional(name, ...args) {
  const api = window.kelvora;
  if (!api || typeof api[name] !== "function") return undefined;
  return api[name](...args);
}

// Tool ids are texts or numbers; 7 and "7" are different tools.
// The kind of batch a page's call runs ("installation", "removal", "rollback", "repair"), from
// the program's table of kinds; a call it does not name is an installation.
function batchKind(operation) {
  const row = state.kinds.find((k) => k && k.operation === operation);
  return row && typeof row.kind === "string" ? row.kind : "installation";
}
const idKey = (id) => typeof id + ":" + String(id);
function describe(error) {
  return error && error.message ? error.message : String(error);
}
// "12 KB", "3.4 MB" ("3,4 MB" in German): kilobytes rounded up, larger sizes to a tenth.
function formatBytes(bytes) {
  const tenth = { minimumFractionDigits: 1, maximumFractionDigits: 1 };
  if (bytes < 1e6) return say("size.kb", { amount: formatNumber(Math.ceil(bytes / 1e3)) });
  if (bytes < 1e9) return say("size.mb", { amount: formatNumber(bytes / 1e6, tenth) });
  return say("size.gb", { amount: formatNumber(bytes / 1e9, tenth) });
}
const MONTHS = ["January", "February", "March", "April", "May", "June", "July", "August",
                "September", "October", "November", "December"];
// "17 December", or "17 December 2025" in another year, in the user's time: the day a version
// was kept (its time as the program gives it, "2026-12-17T10:20:00Z").
function dayText(iso) {
  const when = new Date(String(iso));
  if (Number.isNaN(when.getTime())) return "";
  const thisYear = when.getFullYear() === new Date().getFullYear();
  if (!inEnglish()) {
    return new Intl.DateTimeFormat(languageOf(), thisYear ? { day: "numeric", month: "long" }
      : { day: "numeric", month: "long", year: "numeric" }).format(when);
  }
  return when.getDate() + " " + MONTHS[when.getMonth()] + (thisYear ? "" : " " + when.getFullYear());
}
// "17 December 2026": a day with its year (an expiry, "2026-12-17" or a whole time).
function dateText(iso) {
  const text = String(iso);
  const when = new Date(text.length === 10 ? text + "T12:00:00Z" : text);
  if (Number.isNaN(when.getTime())) return text;
  if (!inEnglish()) {
    return new Intl.DateTimeFormat(languageOf(), { day: "numeric", month: "long", year: "numeric",
                                                   timeZone: "UTC" }).format(when);
  }
  return when.getUTCDate() + " " + MONTHS[when.getUTCMonth()] + " " + when.getUTCFullYear();
}
function announce(text) {
  const announcer = $("announcer");
  announcer.textContent = "";
  // A fresh text is read even when it repeats the last one.
  setTimeout(() => { announcer.textContent = text; }, 50);
}
