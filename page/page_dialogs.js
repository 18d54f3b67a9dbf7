"use strict";
// The dialogs: a batch's end, the running SketchUp, the removal's confirmation; the log's
// buttons and the lists' filter.

// Called by the program once at the end of every batch, with its English title and message and
// its end as an event ({"event": "BatchEnded", "kind", "ending", "succeeded", "total",
// "nothing"}): the dialog's words are made from the end's values in the page's language
// (closingDialog, page_outcome.js). Without the event, the end the last progress report gave
// stands for it.
function reset_gui_after_complete(title, message, ended) {
  const operation = state.operation;
  const end = ended && typeof ended === "object" && typeof ended.ending === "string"
    ? { ending: ended.ending, count: Number(ended.total) || 0,
        succeeded: Number(ended.succeeded) || 0, nothing: Number(ended.nothing) || 0 }
    : state.end || { ending: "critical_error", count: 0, succeeded: 0, nothing: 0 };
  state.end = null;
  // What the last "Verify files" found is stale once a batch has changed files.
  state.integrity = [];
  const ids = state.batchIds || new Set();
  const shown = closingDialog({
    kind: batchKind(operation), pageKind: state.kind || "", results: state.results,
    queueLeft: state.queue.length, queued: state.queued, queueDone: state.queueDone,
    planDone: state.planDone, idCount: ids.size, years: state.batchYears || [],
    names: state.rows.filter((t) => ids.has(idKey(t.id)))
      .map((t) => (t.name == null ? String(t.id) : String(t.name))),
  }, end, { message: String(message), words: Boolean(ended) || languageOf() !== "en" });
  // The next batch of "Update all" starts at once; its dialog speaks for all of them.
  if (shown.next) {
    const next = state.queue.shift();
    start(operation, next.tools, next.years, true);
    return;
  }
  title = shown.title;
  message = shown.message;
  state.kind = "";
  state.finishedKind = shown.finishedKind;
  state.queue = [];
  state.queued = 0;
  // The tools the batch acted on are unticked (the versions stay), and the main buttons wait
  // for a new choice.
  const done = state.batchIds || new Set();
  for (const box of boxes("tool-list")) {
    const row = state.rows[Number(box.dataset.index)];
    if (row && done.has(idKey(row.id))) box.checked = false;
  }
  state.chooseAgain = true;
  setWorking(false);
  $("result-title").textContent = String(title);
  $("result-message").textContent = String(message);
  const details = $("result-details");
  details.replaceChildren();
  const failed = state.results.filter((r) => !r.ok);
  $("result-reselect").hidden = true;
  $("result-retry").hidden = true;
  // What is on disk now is asked at once: the failed tools' lines say what each version kept.
  const refreshed = loadInstalled();
  if (shown.listFailed) {
    const heading = document.createElement("p");
    heading.textContent = say("result.failedHeading");
    const list = document.createElement("ul");
    for (const r of failed) {
      const item = document.createElement("li");
      const sentence = document.createElement("span");
      sentence.className = "failure";
      sentence.textContent = r.tool || String(r.id);
      item.append(sentence);
      refreshed.then(() => { sentence.textContent = failureText(r, operation); });
      if (r.error) {
        // The program's own words, one click away; the log file has them too.
        const more = document.createElement("details");
        const summary = document.createElement("summary");
        summary.textContent = say("tools.details");
        const first = document.createElement("span");
        first.className = "first-error";
        // How many tries a download had, when it had more than one.
        first.textContent = r.attempts > 1
          ? say("result.afterAttempts", { error: r.error, count: r.attempts }) : r.error;
        more.append(summary, first);
        item.append(more);
      }
      list.append(item);
    }
    details.append(heading, list);
    $("result-reselect").hidden = false;
    $("result-retry").hidden = false;
    state.retry = { operation, failed, kind: state.finishedKind };
  } else if (shown.restart) {
    const restart = document.createElement("p");
    restart.textContent = say(shown.restart);
    details.append(restart);
  }
  announce(String(title) + ". " + String(message));
  const dialog = $("result-dialog");
  if (!dialog.open) dialog.showModal();
  $("result-ok").focus();
  loadVersions();
}


// A failed tool in plain words: what happened, then what each version of the batch holds now.
function failureText(result, operation) {
  const kind = batchKind(operation);
  const install = kind === "installation";
  const failure = result.failure || {};
  const failed = { event: "FailedTool", kind, tool: result.tool || String(result.id), reason: "failed",
                   http_status: Number(failure.http_status) || 0,
                   received: Number(failure.received) || 0, held: [], partial: [] };
  if (install && failure.stage === "signature") failed.reason = "not_as_signed";
  else if (install && failure.stage === "download") {
    failed.reason = failed.http_status ? "refused" : failed.received > 0 ? "broke_off"
      : "not_downloaded";
  }
  // The versions that hold the tool whole, by the version they hold, in the order first met.
  const where = installedOf(result.id);
  const listed = state.tools.find((t) => idKey(t.id) === idKey(result.id));
  for (const y of (result.years || []).slice().sort()) {
    const here = where[y];
    if (here && here.state === "partial") {
      failed.partial.push(y);
    } else if (here && here.state === "installed") {
      const version = here.version == null ? null : String(here.version);
      let held = failed.held.find((h) => h.version === version);
      if (!held) {
        held = { years: [], version,
                 current: Boolean(listed) && version !== null && String(listed.version) === version };
        failed.held.push(held);
      }
      held.years.push(y);
    }
  }
  return failureSentence(failed);
}

async function start(operation, tools, years, continuing = false) {
  years = years || chosenYears();
  tools = tools || chosenTools();
  state.operation = operation;
  state.batchYears = years;
  if (!continuing) state.results = [];
  if (!continuing) state.batchIds = new Set();
  if (!continuing) state.planDone = "";
  for (const t of tools) state.batchIds.add(idKey(t.id));
  state.starter = batchKind(operation) === "removal" ? $("uninstall-button")
    : $("install-button");
  setWorking(true);
  announce(say("announce." + batchKind(operation)));
  showRunningSketchUp(operation, years);
  try {
    await bridge()[operation](years, tools.map((t) => t.id));
  } catch (error) {
    add_page_line("log.requestFailed", { error: describe(error) }, "error");
    setWorking(false);
  }
}

// Tells which chosen SketchUp versions are running: what they hold changes at their next start.
async function showRunningSketchUp(operation, years) {
  $("notices").querySelector("#running-notice")?.remove();
  let running = [];
  try { running = (await optional("get_running_sketchup")) || []; } catch (error) { running = []; }
  running = running.filter((y) => years.includes(y));
  if (!running.length) return;
  const notice = document.createElement("div");
  notice.className = "notice";
  notice.id = "running-notice";
  notice.setAttribute("role", "status");
  const text = document.createElement("p");
  const which = say("names.sketchupYears", { years: commaList(running) });
  text.textContent = say(batchKind(operation) === "installation" ? "running.install"
    : "running.remove", { which, count: running.length });
  const dismiss = document.createElement("button");
  dismiss.type = "button";
  dismiss.className = "small";
  dismiss.textContent = say("running.dismiss");
  dismiss.setAttribute("aria-label", say("running.dismissLabel", { which }));
  dismiss.addEventListener("click", () => notice.remove());
  notice.append(text, dismiss);
  $("notices").append(notice);
}


// Asks before a removal, naming each tool with only the versions that hold it; the removal then
// asks the program for just those tools and versions.
function confirmUninstall() {
  const chosen = removals(chosenTools(), chosenYears());
  if (chosen.length === 0) return;
  const nameOf = (t) => (t.name == null ? String(t.id) : String(t.name));
  const sameYears = chosen.every((r) => r.years.join() === chosen[0].years.join());
  const parts = sameYears
    ? [say("confirm.fromYears", { names: commaList(chosen.map((r) => nameOf(r.tool))),
                                  years: commaList(chosen[0].years) })]
    : chosen.map((r) => say("confirm.fromYears", { names: nameOf(r.tool),
                                                   years: commaList(r.years) }));
  // One tool is spoken of as one.
  const one = chosen.length === 1;
  // The versions kept to roll back to go with the tools.
  const kept = chosen.some((r) => r.years.some((y) => installedOf(r.tool.id)[y]?.previous));
  $("confirm-title").textContent = one ? say("confirm.uninstallOne", { name: nameOf(chosen[0].tool) })
    : say("confirm.title");
  $("confirm-message").textContent = say("confirm.remove", { what: parts.join("; "),
                                                             count: chosen.length }) +
    (kept ? say("confirm.keptToo", { count: chosen.length }) : "");
  $("confirm-uninstall").textContent = say("confirm.uninstall");
  state.pendingRollback = null;
  state.pendingRemoval = {
    tools: chosen.map((r) => r.tool),
    years: chosenYears().filter((y) => chosen.some((r) => r.years.includes(y))),
  };
  $("confirm-dialog").showModal();
  $("confirm-cancel").focus();
}

// Asks before putting back the version kept in a SketchUp version: what goes back, kept since
// when, and that SketchUp loads it at its next start.
function confirmRollback(tool, year) {
  const previous = installedOf(tool.id)[year]?.previous;
  if (!previous || state.working) return;
  const name = tool.name == null ? String(tool.id) : String(tool.name);
  $("confirm-title").textContent = say("confirm.rollbackTitle", { name });
  $("confirm-message").textContent = say("confirm.rollback", {
    name, year: String(year), version: String(previous.version), day: dayText(previous.kept) });
  $("confirm-uninstall").textContent = say("confirm.rollbackButton");
  state.pendingRemoval = null;
  state.pendingRollback = { tools: [tool], years: [year] };
  $("confirm-dialog").showModal();
  $("confirm-cancel").focus();
}

// A tool's details: what the list says of it, and what each SketchUp version holds. Escape or
// Close closes them, and the focus goes back to the button that opened them.
function showDetails(tool, opener) {
  const name = nameOf(tool);
  $("details-title").textContent = name;
  const description = typeof tool.description === "string" ? tool.description.trim() : "";
  $("details-description").textContent = description;
  $("details-description").hidden = !description;
  const facts = [[say("details.version"), tool.version == null ? say("details.versionUnknown")
    : say("details.installedVersion", { version: String(tool.version) })]];
  if (sizeOf(tool)) facts.push([say("details.size"), formatBytes(sizeOf(tool))]);
  facts.push([say("details.sketchup"), tool.sketchup && typeof tool.sketchup === "object"
    ? rangeText(tool.sketchup) : say("details.allVersions")]);
  facts.push([say("details.licence"), say(tool.is_free === true ? "details.free" : "details.paid")]);
  const where = installedOf(tool.id);
  for (const year of Object.keys(where).map(Number).sort()) {
    const here = where[year];
    let text = here.state === "partial" ? say("details.partly")
      : here.version == null ? say("details.unknownInstalled")
      : say("details.installedVersion", { version: String(here.version) });
    if (here.previous) {
      text += say("details.kept", { version: String(here.previous.version),
                                    day: dayText(here.previous.kept) });
    }
    const changed = here.state === "installed" ? changedFiles(here, year, state.integrity, tool.id)
      : [];
    if (changed.length) {
      text += say("details.changed", { files: changed.map((f) => say("details.file." +
        (["modified", "missing", "added"].includes(f.kind) ? f.kind : "not_a_file"),
        { path: String(f.path) })).join(", ") });
    }
    facts.push([say("details.year", { year: String(year) }), text]);
  }
  $("details-facts").replaceChildren(...facts.flatMap(([term, value]) => {
    const dt = document.createElement("dt");
    dt.textContent = term;
    const dd = document.createElement("dd");
    dd.textContent = value;
    return [dt, dd];
  }));
  const notes = typeof tool.release_notes === "string" ? tool.release_notes.trim() : "";
  $("details-notes-part").hidden = !notes;
  $("details-notes-title").textContent = say("tools.whatsNew", { version: String(tool.version) });
  $("details-notes").textContent = notes;
  const homepage = $("details-homepage");
  homepage.hidden = typeof tool.homepage !== "string" || !tool.homepage.startsWith("https://");
  homepage.href = homepage.hidden ? "" : tool.homepage;
  homepage.textContent = say("details.homepage", { name });
  state.detailsOpener = opener || null;
  $("details-dialog").showModal();
  $("details-close").focus();
}

function copyLog() {
  // The English lines, as the log file keeps them, for whoever supports the user.
  const text = Array.from($("log").children).map((e) => e.dataset.english ?? e.textContent)
    .join("\n");
  const area = document.createElement("textarea");
  area.value = text;
  area.setAttribute("readonly", "");
  area.setAttribute("aria-hidden", "true");
  area.className = "visually-hidden";
  document.body.append(area);
  area.select();
  let copied = false;
  try { copied = document.execCommand("copy"); } catch (e) { copied = false; }
  area.remove();
  if (!copied && navigator.clipboard) navigator.clipboard.writeText(text).catch(() => {});
  $("copy-log").textContent = say("log.copied");
  setTimeout(() => { $("copy-log").textContent = say("log.copy"); }, 1500);
}

function setAll(listId, predicate) {
  for (const box of boxes(listId)) {
    const row = box.closest(".choice");
    const usable = listId !== "version-list" || selectable(state.versions[Number(box.dataset.index)]);
    if (!row.hidden && usable) box.checked = predicate(Number(box.dataset.index));
  }
  chose();
}

function applyFilter() {
  const needle = $("tools-filter").value.trim().toLowerCase();
  let shown = 0;
  for (const box of boxes("tool-list")) {
    const row = box.closest(".choice");
    row.hidden = needle !== "" && !row.textContent.toLowerCase().includes(needle);
    if (!row.hidden) shown += 1;
  }
  // "Select all" acts on the rows shown, and says so while the filter hides some.
  $("tools-all").textContent = needle === "" ? say("tools.selectAll")
    : say("tools.selectShown", { count: shown });
}

// Once a batch's dialog is closed, focus goes to the log, which ends with the batch's summary:
// never to a button that would run a batch again.
function restoreFocus() {
  $("log").focus();
}
