"use strict";
// The dialogs: a batch's end, the running SketchUp, the removal's confirmation; the log's
// buttons and the lists' filter.

// The closing dialog's title: what the batch was, and how it ended.
function titleOf(noun, ending, failedAll) {
  const word = { complete: "Complete", cancelled: "Cancelled",
                 warning: failedAll ? "Failed" : "Warning" }[ending] || "Error";
  return noun + " " + word;
}

// The closing message of a batch that ran to its end, from its counts.
function endMessage(end, past) {
  if (end.ending === "warning") {
    return "Finished with errors. " + past[0].toUpperCase() + past.slice(1) + " " + end.succeeded +
      " of " + countText(end.count, "tool", "tools") + ". Check the log for details.";
  }
  const parts = [];
  if (end.succeeded > 0 || end.nothing === 0) {
    parts.push("Successfully " + past + " " + countText(end.succeeded, "tool", "tools") + ".");
  }
  if (end.nothing > 0) {
    parts.push("Nothing to remove for " + countText(end.nothing, "tool", "tools") +
               ": not installed in the chosen SketchUp versions.");
  }
  return parts.join(" ");
}

// Called by the program once at the end of every batch.
function reset_gui_after_complete(title, message) {
  const operation = state.operation;
  // How the batch ended, as the program said it just before the dialog, with its counts; the
  // dialog's words are made from them, so that counts read as words do ("1 tool", "3 tools").
  const end = state.end || { ending: "critical_error", count: 0, succeeded: 0, nothing: 0 };
  state.end = null;
  let ending = end.ending;
  const removal = operation === "run_uninstallation_from_js";
  const rollback = operation === "run_rollback_from_js";
  // The kind of batch speaks in its own words: an update that failed says "Updated 0 of 1".
  const kindNow = rollback ? "rollback" : state.kind || "";
  if (ending === "complete" || ending === "warning") {
    message = endMessage(end, removal ? "uninstalled" : wordsFor(kindNow).past);
  }
  message = String(message);
  // The next batch of "Update all" starts at once; its dialog speaks for all of them.
  if (state.queue.length && (ending === "complete" || ending === "warning")) {
    const next = state.queue.shift();
    start(operation, next.tools, next.years, true);
    return;
  }
  if (state.queued > 1) {
    const done = state.results.filter((r) => r.ok).length;
    message = state.queueVerb + " " + done + " of " +
      countText(state.results.length, "tool", "tools") + ".";
    if (done < state.results.length) ending = "warning";
  }
  // A plan of the main button that was done whole says what was done to which tool, where.
  if (ending === "complete" && state.planDone && state.results.every((r) => r.ok)) {
    message = state.planDone;
  }
  // An update or a repair is said as one, with what changed where; a batch where nothing
  // succeeded is a failure, not a warning.
  const kind = rollback ? "rollback" : state.kind || "";
  state.kind = "";
  const succeeded = state.results.filter((r) => r.ok).length;
  const words = wordsFor(kind);
  const noun = removal ? "Uninstallation" : words.title;
  title = titleOf(noun, ending, ending === "warning" && state.results.length > 0 && succeeded === 0);
  if (operation === "run_installation_from_js" && (kind === "update" || kind === "repair") &&
      !state.planDone) {
    if (ending === "complete" && state.queued <= 1) {
      const names = state.rows.filter((t) => (state.batchIds || new Set()).has(idKey(t.id)))
        .map((t) => (t.name == null ? String(t.id) : String(t.name)));
      message = words.done + " " +
        (names.length ? names.join(", ") : countText(state.batchIds?.size || 0, "tool", "tools")) +
        " in " + yearsText(state.batchYears || []) + ".";
    }
  }
  state.finishedKind = kind;
  if (ending === "cancelled") {
    // A cancel is the user's own choice: said as such, with what it left.
    const install = operation === "run_installation_from_js" || rollback;
    const done = state.results.filter((r) => r.ok).length;
    const [noun, past] = install ? [words.noun, words.past] : ["removal", "removed"];
    message = "You cancelled the " + noun + ". " +
      (done ? countText(done, "tool was", "tools were") + " " + past +
              " before that; the others were left as they were."
            : "Nothing was changed: every version keeps the files it had.");
  }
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
  if (ending === "warning" && failed.length) {
    const heading = document.createElement("p");
    heading.textContent = "These tools failed:";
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
        summary.textContent = "Details";
        const first = document.createElement("span");
        first.className = "first-error";
        // How many tries a download had, when it had more than one.
        first.textContent = r.error + (r.attempts > 1 ? " (after " + r.attempts + " attempts)" : "");
        more.append(summary, first);
        item.append(more);
      }
      list.append(item);
    }
    details.append(heading, list);
    $("result-reselect").hidden = false;
    $("result-retry").hidden = false;
    state.retry = { operation, failed, kind: state.finishedKind };
  } else if (ending === "complete" && (operation === "run_installation_from_js" || rollback)) {
    const restart = document.createElement("p");
    restart.textContent = "Restart SketchUp to load the " + wordsFor(state.finishedKind).tools +
      " tools.";
    details.append(restart);
  }
  announce(String(title) + ". " + String(message));
  const dialog = $("result-dialog");
  if (!dialog.open) dialog.showModal();
  $("result-ok").focus();
  loadVersions();
}

// "SketchUp 2024", "SketchUp 2024 and 2025", "SketchUp 2024, 2025 and 2026".
function yearsText(years) {
  const list = years.map(String);
  return "SketchUp " + (list.length > 1
    ? list.slice(0, -1).join(", ") + " and " + list[list.length - 1] : list[0]);
}

// A failed tool in plain words: what happened, then what each version of the batch holds now.
function failureText(result, operation) {
  const name = result.tool || String(result.id);
  const failure = result.failure || {};
  const install = operation === "run_installation_from_js";
  const rollback = operation === "run_rollback_from_js";
  let what = name + (install ? " could not be installed"
    : rollback ? " could not be rolled back" : " could not be removed");
  if (install && failure.stage === "download") {
    if (failure.http_status) {
      what = "The server refused the download of " + name + " (HTTP " + failure.http_status + ")";
    } else if (Number(failure.received) > 0) {
      what = "The download of " + name + " broke off after " + formatBytes(Number(failure.received));
    } else {
      what = "The download of " + name + " could not be made";
    }
  }
  const where = installedOf(result.id);
  const years = (result.years || []).slice().sort();
  const parts = [];
  const byVersion = new Map();
  for (const y of years.filter((y) => where[y] && where[y].state === "installed")) {
    const key = where[y].version == null ? "" : String(where[y].version);
    if (!byVersion.has(key)) byVersion.set(key, []);
    byVersion.get(key).push(y);
  }
  for (const [version, held] of byVersion) {
    const one = held.length === 1;
    if (rollback && version !== "") {
      parts.push(yearsText(held) + (one ? " keeps" : " keep") + " version " + version);
    } else if (!install && !rollback) {
      parts.push(yearsText(held) + (one ? " still has it" : " still have it"));
    } else if (version === "") {
      parts.push(yearsText(held) + (one ? " keeps the version it had" : " keep the version they had"));
    } else {
      const tool = state.tools.find((t) => idKey(t.id) === idKey(result.id));
      const verb = tool && String(tool.version) === version
        ? (one ? " now has" : " now have") : (one ? " keeps" : " keep");
      parts.push(yearsText(held) + verb + " version " + version);
    }
  }
  const partial = years.filter((y) => where[y] && where[y].state === "partial");
  if (partial.length) parts.push(yearsText(partial) + (partial.length === 1 ? " holds" : " hold") +
                                 " only part of it");
  if (install && !parts.length) parts.push("nothing was installed");
  if (rollback && !parts.length) parts.push("nothing was changed");
  return what + (parts.length ? "; " + parts.join("; ") : "") + ".";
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
  state.starter = operation === "run_uninstallation_from_js" ? $("uninstall-button")
    : $("install-button");
  setWorking(true);
  const noun = { run_installation_from_js: "Installation", run_rollback_from_js: "Rollback" };
  announce((noun[operation] || "Removal") + " started.");
  showRunningSketchUp(operation, years);
  try {
    await bridge()[operation](years, tools.map((t) => t.id));
  } catch (error) {
    add_log_entry("\u274c The request could not be started: " + describe(error), "error");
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
  const which = "SketchUp " + running.join(", ");
  text.textContent = operation === "run_installation_from_js"
    ? which + (running.length > 1 ? " are" : " is") +
      " running: the tools load after SketchUp is restarted."
    : which + (running.length > 1 ? " are" : " is") +
      " running: its files may be in use until SketchUp is closed.";
  const dismiss = document.createElement("button");
  dismiss.type = "button";
  dismiss.className = "small";
  dismiss.textContent = "Dismiss";
  dismiss.setAttribute("aria-label", "Dismiss: " + which + " is running");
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
    ? [chosen.map((r) => nameOf(r.tool)).join(", ") + " from SketchUp " + chosen[0].years.join(", ")]
    : chosen.map((r) => nameOf(r.tool) + " from SketchUp " + r.years.join(", "));
  // One tool is spoken of as one.
  const one = chosen.length === 1;
  // The versions kept to roll back to go with the tools.
  const kept = chosen.some((r) => r.years.some((y) => installedOf(r.tool.id)[y]?.previous));
  $("confirm-title").textContent = one ? "Uninstall " + nameOf(chosen[0].tool) + "?"
                                       : "Uninstall tools?";
  $("confirm-message").textContent = "Remove " + parts.join("; ") + (one
    ? "? Its documents data will be removed too once no version has it."
    : "? Their documents data will be removed too once no version has them.") +
    (kept ? " The versions kept to roll back to are removed with " + (one ? "it." : "them.") : "");
  $("confirm-uninstall").textContent = "Uninstall";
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
  $("confirm-title").textContent = "Roll back " + name + "?";
  $("confirm-message").textContent = name + " in SketchUp " + year + " goes back to version " +
    previous.version + ", kept from the update of " + dayText(previous.kept) +
    ". Restart SketchUp to load it. The shared data package stays as it is.";
  $("confirm-uninstall").textContent = "Roll back";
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
  const facts = [["Version", tool.version == null ? "unknown" : "v" + tool.version]];
  if (sizeOf(tool)) facts.push(["Download size", formatBytes(sizeOf(tool))]);
  facts.push(["SketchUp versions", tool.sketchup && typeof tool.sketchup === "object"
    ? rangeText(tool.sketchup) : "Every version this manager supports"]);
  facts.push(["Licence", tool.is_free === true ? "Free" : "Needs a licence"]);
  const where = installedOf(tool.id);
  for (const year of Object.keys(where).map(Number).sort()) {
    const here = where[year];
    let text = here.state === "partial" ? "Partly installed"
      : here.version == null ? "Installed, version unknown" : "v" + here.version;
    if (here.previous) {
      text += " \u00b7 v" + here.previous.version + " kept to roll back to, since " +
        dayText(here.previous.kept);
    }
    facts.push(["SketchUp " + year, text]);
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
  $("details-notes-title").textContent = "What's new in " + tool.version;
  $("details-notes").textContent = notes;
  const homepage = $("details-homepage");
  homepage.hidden = typeof tool.homepage !== "string" || !tool.homepage.startsWith("https://");
  homepage.href = homepage.hidden ? "" : tool.homepage;
  homepage.textContent = "More about " + name;
  state.detailsOpener = opener || null;
  $("details-dialog").showModal();
  $("details-close").focus();
}

function copyLog() {
  const text = Array.from($("log").children).map((e) => e.textContent).join("\n");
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
