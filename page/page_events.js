"use strict";
// The program's lines in the page's words. The program sends each event of a batch beside its
// English line, as {"event": its kind, then its fields} (engine::event_json); the page words it
// from the message keys "event.<kind>…". English's texts are the program's English lines,
// character for character (tests/page/events.test.mjs holds them to the program's own table), so
// that the English page shows what the log file keeps.

// Why a signature or a repository was refused, by the problem's name.
const SIGNING_REASONS = {
  expired: "signing.expired", rollback: "signing.rollback", mix_and_match: "signing.mixAndMatch",
  too_large: "signing.tooLarge", bad_signature: "signing.badSignature",
  delegations: "signing.delegations", target_mismatch: "signing.targetMismatch",
  malformed: "signing.malformed", unavailable: "signing.unavailable",
};
const TENTH = { minimumFractionDigits: 1, maximumFractionDigits: 1 };
const BATCH_KINDS = ["installation", "removal", "rollback"];

// "2024, 2025": years as the log lists them.
function eventYears(years) {
  return commaList(Array.isArray(years) ? years : []);
}
// "500 ms", "1.5 s": a wait before a download is tried again.
function eventWait(ms) {
  return ms >= 1000 ? say("event.wait.seconds", { amount: formatNumber(ms / 1000, TENTH) })
    : say("event.wait.ms", { amount: formatNumber(ms) });
}
// Where an earlier run's change was put in order: a version's Plugins folder, or the data folder.
function eventWhere(year) {
  return year == null ? say("event.where.data") : say("event.where.plugins", { year: String(year) });
}
// A text as one line, its control characters escaped, as the program writes a detail.
function oneLine(text) {
  return String(text).replace(/[\u0000-\u001f\u007f]/g, (c) => ({ "\n": "\\n", "\r": "\\r",
    "\t": "\\t" }[c] || "\\x" + c.charCodeAt(0).toString(16).toUpperCase().padStart(2, "0")));
}
// A signature's refusal, with the role and the particulars where the program gives them.
function signingReason(failure) {
  const problem = failure && failure.problem;
  const reason = say(SIGNING_REASONS[problem] || "signing.unavailable",
                     { date: dateText((failure && failure.expired_on) || "") });
  if (problem === "expired" || problem === "delegations") return reason;
  return say("event.signingDetail", { reason, role: String(failure.role),
                                      detail: String(failure.detail) });
}
// The kind of batch an event names, as its keys end.
function kindOf_(event) {
  return BATCH_KINDS.includes(event.kind) ? event.kind : "installation";
}
// Every field as text, for the placeholders: a year is never written as a number ("2,024").
function fieldTexts(event) {
  const values = {};
  for (const [name, value] of Object.entries(event)) {
    values[name] = value == null ? "" : typeof value === "object" ? value : String(value);
  }
  return values;
}

// The kinds worded other than by their one key with their fields as text.
const EVENT_WORDS = {
  DownloadNoted(e) {
    const note = e.note || {};
    const values = { file: String(e.file), reason: String(note.reason) };
    if (note.kind === "restarted") return say("event.DownloadNoted.restarted", values);
    if (note.kind === "started_over") return say("event.DownloadNoted.startedOver", values);
    Object.assign(values, { wait: eventWait(Number(note.wait_ms)), attempt: Number(note.attempt),
                            attempts: Number(note.attempts) });
    if (!note.resuming) return say("event.DownloadNoted.retrying", values);
    values.received = Number(note.total) ? say("event.sizeOf", {
      size: formatBytes(Number(note.received)), total: formatBytes(Number(note.total)) })
      : formatBytes(Number(note.received));
    return say("event.DownloadNoted.resuming", values);
  },
  DownloadNotAsSigned(e) {
    if (e.failure && e.failure.problem === "target_mismatch") {
      return say("event.DownloadNotAsSigned.mismatch", { name: String(e.name) });
    }
    return say("event.DownloadNotAsSigned", { name: String(e.name), reason: signingReason(e.failure) });
  },
  PluginDeleted: (e) => say(e.folder ? "event.PluginDeleted.folder" : "event.PluginDeleted",
                            fieldTexts(e)),
  OldPluginDeleted: (e) => say(e.folder ? "event.OldPluginDeleted.folder" : "event.OldPluginDeleted",
                               fieldTexts(e)),
  KeptVersionDeleted: (e) => say(e.version ? "event.KeptVersionDeleted"
    : "event.KeptVersionDeleted.unknown", fieldTexts(e)),
  DataInUse: (e) => say("event.DataInUse", { tool: String(e.tool), years: eventYears(e.years),
                                             count: (e.years || []).length }),
  VersionsChosen: (e) => say("event.VersionsChosen", { years: eventYears(e.years),
                                                       count: (e.years || []).length }),
  NotAsSignedDetail: (e) => "   " + String(e.file) + ": " + oneLine(e.detail),
  TempCleaned: (e) => say(e.data ? "event.TempCleaned.data" : "event.TempCleaned"),
  TempCleanFailed: (e) => say(e.data ? "event.TempCleanFailed.data" : "event.TempCleanFailed",
                              { why: String(e.why) }),
  BatchStarted: (e) => say("event.BatchStarted." + kindOf_(e)),
  ToolFailed: (e) => say("event.ToolFailed." + kindOf_(e), { tool: String(e.tool) }),
  CriticalFailure: (e) => say("event.CriticalFailure." + kindOf_(e), { why: String(e.why) }),
  AllDone: (e) => say("event.AllDone." + kindOf_(e)),
  CancelledSummary: (e) => say("event.CancelledSummary." + kindOf_(e),
                               { succeeded: Number(e.success), total: Number(e.total) }),
  FinishedWithErrors: (e) => say("event.FinishedWithErrors." + kindOf_(e),
                                 { succeeded: Number(e.success), total: Number(e.total) }),
  CancelledAt(e) {
    const kind = kindOf_(e);
    const left = Number(e.left);
    if (e.tool == null) return say("event.CancelledAt.none." + kind, { count: left });
    const rest = left > 0 ? say("event.CancelledAt.after." + kind, { count: left })
      : say("event.CancelledAt.end");
    return say(e.had_files ? "event.CancelledAt.keeps" : "event.CancelledAt.notDone." + kind,
               { tool: String(e.tool), rest });
  },
  Separator: (e) => (e.opening ? "\n" : "") + "=".repeat(34),
  NothingToRemove: (e) => say("event.NothingToRemove", { count: Number(e.count) }),
  TempFoldersRemoved: (e) => say("event.TempFoldersRemoved", { count: Number(e.count) }),
  WaitingForOther: (e) => say("event.WaitingForOther", {
    wait: say("event.minutes", { count: Number(e.minutes) }) }),
  NeedsNewerSketchUp: (e) => say("event.NeedsNewerSketchUp", { tool: String(e.tool),
    year: String(e.year), needs: rangeText({ min: e.min, max: e.max }) }),
  LeftAlone: (e) => say("event.LeftAlone", { item: String(e.item), where: eventWhere(e.year) }),
  ChangeDiscarded: (e) => say("event.ChangeDiscarded", { where: eventWhere(e.year) }),
  ChangeUndone: (e) => say("event.ChangeUndone", { where: eventWhere(e.year) }),
  ChangeFinished: (e) => say("event.ChangeFinished", { where: eventWhere(e.year) }),
  CleanUpFailed: (e) => say("event.CleanUpFailed", { where: eventWhere(e.year), why: String(e.why) }),
  RepairDone: (e) => say(e.anything ? "event.RepairDone.anything" : "event.RepairDone"),
  RollbackStarted: (e) => say(e.from || e.to ? "event.RollbackStarted.versions"
    : "event.RollbackStarted", fieldTexts(e)),
  PartlyInPlace: (e) => say("event.PartlyInPlace", { made: Number(e.made), count: Number(e.of) }),
};

// "SketchUp 2021 or later", "SketchUp 2024 or earlier", "SketchUp 2021 to 2024".
function rangeText(range) {
  const years = { min: String(range.min), max: String(range.max) };
  if (range.min != null && range.max != null) return say("tools.rangeBetween", years);
  return range.min != null ? say("tools.rangeFrom", years) : say("tools.rangeUpTo", years);
}

// "A", "A and B", "A, B and C": the last joined by "and" (in another language, its own way).
function andText(list) {
  const items = list.map(String);
  if (!inEnglish()) {
    return new Intl.ListFormat(languageOf(), { type: "conjunction" }).format(items);
  }
  return items.length > 1 ? items.slice(0, -1).join(", ") + " and " + items[items.length - 1]
    : items[0] || "";
}
// "SketchUp 2024", "SketchUp 2024 and 2025", "SketchUp 2024, 2025 and 2026".
function yearsText(years) {
  return say("names.sketchupYears", { years: andText(years.map(String)) });
}
// "2024, 2025", "A, B, C": a plain list, in the language's way.
function commaList(items) {
  const list = items.map(String);
  return inEnglish() ? list.join(", ")
    : new Intl.ListFormat(languageOf(), { type: "unit", style: "narrow" }).format(list);
}
// "1 tool", "3 tools".
function toolsText(count) {
  return say("names.tools", { count });
}
// A failed tool in plain words ({"event": "FailedTool"}, engine::event_json): what happened,
// then what each version of the batch holds now.
function failureSentence(f) {
  const name = String(f.tool);
  const install = f.kind === "installation";
  const rollback = f.kind === "rollback";
  let what = say(install ? "failure.notInstalled" : rollback ? "failure.notRolledBack"
    : "failure.notRemoved", { name });
  if (f.reason === "not_as_signed") what = say("failure.notAsSigned", { name });
  else if (f.reason === "refused") {
    what = say("failure.refused", { name, status: String(f.http_status) });
  } else if (f.reason === "broke_off") {
    what = say("failure.brokeOff", { name, size: formatBytes(Number(f.received)) });
  } else if (f.reason === "not_downloaded") what = say("failure.notDownloaded", { name });
  const parts = [];
  for (const held of f.held || []) {
    const values = { years: yearsText(held.years), version: String(held.version),
                     count: held.years.length };
    if (rollback && held.version != null) parts.push(say("failure.keepsVersion", values));
    else if (!install && !rollback) parts.push(say("failure.stillHas", values));
    else if (held.version == null) parts.push(say("failure.keepsItsVersion", values));
    else parts.push(say(held.current ? "failure.nowHasVersion" : "failure.keepsVersion", values));
  }
  if ((f.partial || []).length) {
    parts.push(say("failure.holdsPart", { years: yearsText(f.partial), count: f.partial.length }));
  }
  if (install && !parts.length) parts.push(say("failure.nothingInstalled"));
  if (rollback && !parts.length) parts.push(say("failure.nothingChanged"));
  return parts.length ? say("failure.sentence", { what, parts: parts.join("; ") })
    : say("failure.sentenceAlone", { what });
}

// The event in the page's words; null for what is not an event the page knows, which then shows
// as the program wrote it.
function eventText(event) {
  if (!event || typeof event !== "object" || typeof event.event !== "string") return null;
  const kind = event.event;
  try {
    if (Object.hasOwn(EVENT_WORDS, kind)) return EVENT_WORDS[kind](event);
    if (!MESSAGES.en || MESSAGES.en["event." + kind] === undefined) return null;
    return say("event." + kind, fieldTexts(event));
  } catch (error) {
    return null;
  }
}

// A batch's closing dialog, its title and its message, from its end ({"event": "BatchEnded",
// "kind", "ending", "succeeded", "total", "nothing"}) where the page's own words for it are not
// finer (those of complete, warning and cancelled batches are made in page_dialogs.js).
function closingTitle(noun, ending, failedAll) {
  const outcome = { complete: "complete", cancelled: "cancelled",
                    warning: failedAll ? "failed" : "warning" }[ending] || "error";
  return say("result.title." + noun + "." + outcome);
}
function closingMessage(ending) {
  return say({ no_catalog: "result.noCatalog", busy: "result.busy" }[ending] || "result.critical");
}
