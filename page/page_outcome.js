"use strict";
// What the page shows, from values alone, with no page element (tests/page/events.test.mjs runs
// it without a DOM): a batch's closing dialog from the batch as the page saw it and its end,
// which reset_gui_after_complete (page_dialogs.js) renders; a tool's row from the tool and what
// each version holds, which toolRow (page_rows.js) renders.

// What an installation batch does to its tools, which its closing words follow ("Updated 2 of 3
// tools.", "Update Complete", "You cancelled the update."): install, update, repair, reinstall
// or rollback; anything else is an installation.
function kindOf(kind) {
  return ["install", "update", "repair", "reinstall", "rollback"].includes(kind) ? kind : "install";
}

// The closing dialog's noun of what a batch does: "install" → "installation".
function nounOf(kind) {
  return { update: "update", repair: "repair", rollback: "rollback", removal: "uninstallation" }[kind] ||
    "installation";
}

// The closing message of a batch that ran to its end, from its counts; `kind` is what it did
// (install, update, repair, reinstall, rollback, removal).
function endMessage(end, kind) {
  if (end.ending === "warning") {
    return say("result.partial." + kind, { succeeded: end.succeeded, count: end.count });
  }
  const parts = [];
  if (end.succeeded > 0 || end.nothing === 0) {
    parts.push(say("result.success." + kind, { count: end.succeeded }));
  }
  if (end.nothing > 0) parts.push(say("result.nothingToRemove", { count: end.nothing }));
  return parts.join(" ");
}

// The closing dialog of a batch. `batch`: its kind of batch ("installation", "removal",
// "rollback"), what the page asked of it (pageKind: "install", "update", "repair", "reinstall",
// or "" for the plan of the main button), each tool's result ({ok}), the batches of "Update all"
// still to start (queueLeft) and in all (queued, with queueDone, the words of what they did), the
// plan's own sentence when it was done whole (planDone), the names and count of its tools and its
// years. `end`: {ending, count, succeeded, nothing}. `program`: the program's English message,
// and whether the page words the endings without counts itself (`words`).
// Gives {next: true} when the next batch of "Update all" is to start; otherwise {title, message,
// ending, listFailed (the failed tools are listed), restart (a message key, or null),
// finishedKind (what a retry does again)}.
function closingDialog(batch, end, program) {
  let ending = end.ending;
  const removal = batch.kind === "removal";
  const rollback = batch.kind === "rollback";
  const kind = rollback ? "rollback" : batch.pageKind;
  const results = batch.results || [];
  const done = results.filter((r) => r.ok).length;
  // The kind of batch speaks in its own words: an update that failed says "Updated 0 of 1".
  let message = program.message;
  if (ending === "complete" || ending === "warning") {
    message = endMessage(end, removal ? "removal" : kindOf(kind));
  } else if (ending !== "cancelled" && program.words) {
    // No tool list, another batch running, a critical error: the page's own words for them.
    message = closingMessage(ending);
  }
  if (batch.queueLeft > 0 && (ending === "complete" || ending === "warning")) return { next: true };
  if (batch.queued > 1) {
    message = say("result.inTurn." + batch.queueDone, { done, count: results.length });
    if (done < results.length) ending = "warning";
  }
  // A plan of the main button that was done whole says what was done to which tool, where.
  if (ending === "complete" && batch.planDone && results.every((r) => r.ok)) {
    message = batch.planDone;
  }
  // An update or a repair is said as one, with what changed where; a batch where nothing
  // succeeded is a failure, not a warning.
  const title = closingTitle(nounOf(removal ? "removal" : kindOf(kind)), ending,
                             ending === "warning" && results.length > 0 && done === 0);
  if (batch.kind === "installation" && (kind === "update" || kind === "repair") &&
      !batch.planDone && ending === "complete" && batch.queued <= 1) {
    message = say("result.doneIn." + kind, {
      names: batch.names.length ? commaList(batch.names) : toolsText(batch.idCount),
      years: yearsText(batch.years) });
  }
  if (ending === "cancelled") {
    // A cancel is the user's own choice: said as such, with what it left.
    const install = batch.kind === "installation" || rollback;
    const noun = install ? { update: "update", repair: "repair", rollback: "rollback" }[kindOf(kind)] ||
      "installation" : "removal";
    message = done ? say("result.cancelledSome." + noun, { count: done })
      : say("result.cancelledNone." + noun);
  }
  const listFailed = ending === "warning" && results.some((r) => !r.ok);
  const restart = !listFailed && ending === "complete" && (batch.kind === "installation" || rollback)
    ? "result.restart." + kindOf(kind) : null;
  return { next: false, title, message: String(message), ending, listFailed, restart,
           finishedKind: kind };
}

// The archive's size as the list gives it, or null.
function sizeOf(tool) {
  return Number.isSafeInteger(tool.size) && tool.size > 0 ? tool.size : null;
}
// Whether the list says the tool supports that SketchUp version: any, unless it names a range.
function supportsYear(tool, year) {
  const range = tool.sketchup;
  if (!range || typeof range !== "object") return true;
  return (range.min == null || year >= range.min) && (range.max == null || year <= range.max);
}

// The files of a tool that differ in a version, [{kind, path}]: what the program's look found
// there, or what "Verify files" found (integrity, as verify_installed answers), if it found more.
function changedFiles(here, year, integrity, id) {
  const looked = here && Array.isArray(here.changed) ? here.changed : [];
  const verified = (Array.isArray(integrity) ? integrity : []).find((v) =>
    v && v.year === year && String(v.id) === String(id) && typeof v.id === typeof id);
  const read = verified && Array.isArray(verified.differences) ? verified.differences : [];
  return read.length > looked.length ? read : looked;
}

// What a tool's row says, from the tool (as the list or the record gives it), what each version
// holds ({year: {state, version, held_from, previous, changed}}) and its context: whether the list
// holds free and paid tools both (freeMixed), whether a version that can be chosen is outside the
// tool's range (unsupported), the versions an update would change (updateYears), and what
// "Verify files" found (integrity). Texts are
// in the page's language; null where the row shows nothing of it.
function toolFacts(t, where, context) {
  const years = Object.keys(where).map(Number).sort();
  const full = years.filter((y) => where[y].state === "installed");
  const partial = years.filter((y) => where[y].state === "partial");
  const outdated = context.updateYears || [];
  // A tool rolled back stays at its version while the list offers the one it was rolled back
  // from; each version kept can be put back.
  const held = new Map();
  for (const y of full.filter((y) => where[y].held_from != null)) {
    const from = String(where[y].held_from);
    if (!held.has(from)) held.set(from, []);
    held.get(from).push(y);
  }
  const description = typeof t.description === "string" ? t.description.trim() : "";
  const changedYears = full.filter((y) => changedFiles(where[y], y, context.integrity, t.id).length);
  return {
    name: t.name == null ? String(t.id) : String(t.name),
    free: t.is_free === true && Boolean(context.freeMixed),
    version: t.version == null ? "" : "v" + t.version,
    recordOnly: Boolean(t.recordOnly),
    description,
    // What the list says of the tool itself: its download's size, and the versions it needs.
    size: sizeOf(t) ? say("tools.download", { size: formatBytes(sizeOf(t)) }) : null,
    needs: t.sketchup && typeof t.sketchup === "object" && context.unsupported
      ? say("tools.needs", { range: rangeText(t.sketchup) }) : null,
    // Version by version: which one is where is what an update changes.
    installedIn: full.length ? say("tools.installedIn", { where: full.map((y) => say(
      where[y].version == null ? "tools.installedUnknown" : "tools.installedVersion",
      { year: String(y), version: String(where[y].version) })).join(" · ") }) : null,
    update: full.length && outdated.length ? { tag: say("tools.updateAvailable"),
      button: say("tools.updateIn", { years: commaList(outdated) }), years: outdated } : null,
    held: [...held].map(([from, heldYears]) => (heldYears.length < full.length
      ? say("tools.rolledBackFromIn", { version: from, years: commaList(heldYears) })
      : say("tools.rolledBackFrom", { version: from }))),
    years,
    rollbackYears: years.filter((y) => where[y].previous),
    partial: partial.length ? { tag: say("tools.partlyIn", { years: commaList(partial) }),
                                years: partial } : null,
    // Files changed since installation, where the whole tool is there: by what is there and the
    // files' sizes (the program's look), or by every file read ("Verify files").
    changed: changedYears.length ? { tag: say("tools.changedIn", { years: commaList(changedYears) }),
                                     years: changedYears } : null,
    notes: typeof t.release_notes === "string" && Boolean(t.release_notes.trim()) &&
      outdated.length > 0,
  };
}
