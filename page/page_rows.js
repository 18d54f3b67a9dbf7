"use strict";
// The versions' and the tools' rows: what is installed, what can be chosen, and the plan a
// choice makes.

let uid = 0;
function choice(name, checked, index) {
  const row = document.createElement("div");
  row.className = "choice";
  const input = document.createElement("input");
  input.type = "checkbox";
  input.id = "choice-" + (++uid);
  input.checked = checked;
  input.dataset.index = index;
  input.addEventListener("change", chose);
  const label = document.createElement("label");
  label.htmlFor = input.id;
  label.className = "name";
  label.textContent = name;
  row.append(input, label);
  return { row, input };
}
function tag(text, kind) {
  const span = document.createElement("span");
  span.className = "tag " + kind;
  span.textContent = text;
  return span;
}
// The status beside a checkbox is its description, not part of its name.
function describeBy(input, ...elements) {
  const ids = elements.filter(Boolean).map((el) => {
    if (!el.id) el.id = "desc-" + (++uid);
    return el.id;
  });
  if (ids.length) input.setAttribute("aria-describedby", ids.join(" "));
}

function showListMessage(list, text, isError) {
  list.replaceChildren();
  const p = document.createElement("p");
  p.className = "message" + (isError ? " error" : "");
  p.setAttribute("role", isError ? "alert" : "status");
  p.textContent = text;
  list.append(p);
}

async function loadVersions() {
  const list = $("version-list");
  try {
    const versions = await bridge().get_available_versions();
    const previous = new Map(state.versions.map((v, i) => [v.year, chosen("version-list")[i]]));
    state.versions = versions;
    list.replaceChildren(...versions.map((v, i) => {
      const usable = selectable(v);
      const checked = usable &&
        (previous.has(v.year) ? previous.get(v.year) : Boolean(v.is_installed));
      const { row, input } = choice(say("names.sketchupYears", { years: String(v.year) }), checked, i);
      input.disabled = !usable;
      row.classList.toggle("unavailable", !usable);
      // "Plugins folder": no program found, but a folder to install into (another install
      // folder, say); a program that does not say whether it found one says "Not found".
      let status = v.is_installed
        ? (usable ? tag(say("versions.installed"), "installed")
          : tag(say("versions.noPluginsFolder"), "missing"))
        : v.plugins_found ? tag(say("versions.pluginsFolder"), "installed")
        : tag(say("versions.notFound"), "missing");
      // A change an earlier run could not finish or undo: nothing is changed there until the
      // next run puts it back.
      let note = null;
      if (v.unfinished_change) {
        status = tag(say("versions.interrupted"), "problem");
        status.title = say("versions.unfinishedTitle", { path: String(v.unfinished_change) });
        // Said in words on the row, with the way out beside it.
        note = document.createElement("div");
        note.className = "attention";
        const words = document.createElement("span");
        words.textContent = say("versions.interruptedHere");
        const repair = document.createElement("button");
        repair.type = "button";
        repair.className = "small";
        repair.textContent = say("versions.repair");
        repair.setAttribute("aria-label", say("versions.repairLabel", { year: String(v.year) }));
        repair.addEventListener("click", () => repairVersions(repair));
        note.append(words, repair);
      }
      row.append(status);
      if (note) row.append(note);
      describeBy(input, status, note);
      return row;
    }));
    const installed = versions.filter((v) => v.is_installed).length;
    $("versions-count").textContent = say("versions.count", { count: installed });
    showVersionsHelp(versions);
    if (!previous.size) revealChosen(list);
  } catch (error) {
    state.versions = [];
    showListMessage(list, say("versions.readFailed", { reason: describe(error) }), true);
  }
  updateButtons();
}

// Repair: the program finishes or undoes what an earlier run left, with its lines in the log;
// then the versions and what they hold are read again.
async function repairVersions(button) {
  button.disabled = true;
  button.textContent = say("versions.repairing");
  try {
    await bridge().repair_versions();
  } catch (error) {
    add_page_line("log.repairFailed", { error: describe(error) }, "error");
  }
  await Promise.all([loadVersions(), loadInstalled()]);
}

// Scrolls a list so that its chosen rows are in sight, as many as fit from the first (a short
// window shows the first rows only, and the installed versions are the later ones).
function revealChosen(list) {
  const rows = Array.from(list.querySelectorAll("input[type=checkbox]"))
    .filter((b) => b.checked).map((b) => b.closest(".choice").getBoundingClientRect());
  if (!rows.length) return;
  const box = list.getBoundingClientRect();
  const first = rows[0];
  const last = rows[rows.length - 1];
  if (last.bottom > box.bottom) {
    list.scrollTop += Math.min(last.bottom - box.bottom + 4, first.top - box.top - 4);
  } else if (first.top < box.top) {
    list.scrollTop += first.top - box.top - 4;
  }
}

// A version can be chosen only where its Plugins folder is: the program never makes one (that
// SketchUp makes it at its first start). A program that does not say counts as having it.
function selectable(version) {
  return version.plugins_found !== false;
}

// Says where the program looked for the versions that cannot be chosen, and how to point it
// elsewhere.
function showVersionsHelp(versions) {
  const missing = versions.filter((v) => !selectable(v));
  showKeptSpace();
  if (!missing.length) {
    $("versions-help-line").textContent = "";
    $("versions-where-text").textContent = "";
    return;
  }
  const example = missing[missing.length - 1];
  // One folder stands for all: the year in it says which part changes.
  const plugins = missing.length > 1 && example.plugins_folder
    ? String(example.plugins_folder).split(String(example.year)).join("<year>")
    : example.plugins_folder;
  // One short line keeps the list its room; where it looked is one click away, whole.
  $("versions-help-line").textContent = missing.length === versions.length
    ? say("versions.noneChoosable") : say("versions.someNotChoosable");
  const where = { plugins: plugins || say("versions.itsPluginsFolder"),
                  install: String(example.install_folder || "") };
  $("versions-where-text").textContent = example.install_folder
    ? say("versions.lookedForBoth", where) : say("versions.lookedFor", where);
}

// The bytes that the versions kept to roll back to take, in every Plugins folder.
function keptBytes() {
  let bytes = 0;
  for (const tool of state.installed) {
    for (const here of tool.installed || []) {
      if (here.previous && Number(here.previous.bytes) > 0) bytes += Number(here.previous.bytes);
    }
  }
  return bytes;
}

// Says how much the kept versions take, where the page says where it looks; the help shows
// while a version cannot be chosen or a version is kept.
function showKeptSpace() {
  const bytes = keptBytes();
  const text = $("versions-kept-text");
  text.hidden = bytes === 0;
  text.textContent = bytes ? say("versions.kept", { size: formatBytes(bytes) }) : "";
  $("versions-help").hidden = bytes === 0 && !state.versions.some((v) => !selectable(v));
}

// Where each tool is installed, by id key: {year: {state, version}}.
function installedOf(id) {
  const entry = state.installed.find((t) => idKey(t.id) === idKey(id));
  const where = {};
  if (entry) for (const v of entry.installed) where[v.year] = v;
  return where;
}
async function loadInstalled() {
  try {
    state.installed = (await optional("get_installed_tools")) || [];
    state.installedKnown = true;
  } catch (error) {
    state.installed = [];
    state.installedKnown = false;
  }
  renderTools();
  showKeptSpace();
}

// What a removal of the chosen tools from the chosen versions would remove: each chosen tool
// installed (wholly or partly) in a chosen version, with those versions. When what is installed
// cannot be told, every chosen tool in every chosen version.
function removals(tools, years) {
  return tools.map((tool) => {
    const where = installedOf(tool.id);
    return { tool, years: state.installedKnown ? years.filter((y) => where[y]) : years };
  }).filter((removal) => removal.years.length > 0);
}

async function loadTools() {
  // The tools chosen stay chosen across a reload of the list.
  state.chosenIds = new Set([...(state.chosenIds || []), ...chosenTools().map((t) => idKey(t.id))]);
  state.tools = [];
  state.loadingTools = true;
  showListMessage($("tool-list"), say("tools.loading"), false);
  $("notices").querySelector("#catalog-notice")?.remove();
  try {
    state.tools = await bridge().get_available_tools();
    state.toolsError = "";
    const status = await optional("get_catalog_status");
    showCatalogNotes(status);
    showSigning(status && status.signing);
    if (state.tools.length === 0) {
      if (status && status.signing && status.signing.state === "refused") {
        showCatalogFailure(status.message, 0, signingRefusal(status.signing));
      } else if (status && status.state === "failed") {
        showCatalogFailure(status.message, status.http_status);
      } else {
        state.toolsError = say("tools.empty");
      }
    }
  } catch (error) {
    state.toolsError = say("tools.showFailed", { reason: describe(error) });
  }
  state.loadingTools = false;
  // What is installed is asked again now that the catalog is known: asked before, it could only
  // be answered from the record, and every tool would have seemed to be missing from the list.
  await loadInstalled();
}

// What the loaded list says besides its tools: a newer release of this program, in one line with
// its link; and each member left out as wrong, in the log.
function showCatalogNotes(status) {
  const update = status && status.manager_update;
  const line = $("manager-update");
  line.hidden = !(update && typeof update.url === "string" && update.url.startsWith("https://"));
  if (!line.hidden) {
    $("manager-update-text").textContent = say("header.managerAvailable",
                                             { version: String(update.version) });
    $("manager-update-link").href = update.url;
    $("manager-update-link").setAttribute("aria-label",
      say("header.managerDownloadLabel", { version: String(update.version) }));
  }
  for (const dropped of (status && Array.isArray(status.dropped) ? status.dropped : [])) {
    add_log_entry(String(dropped), "info");
  }
}

// The maker's signatures, in the header: verified (until when, on hover), or not verified in a
// build without the maker's key, or refused.
function showSigning(signing) {
  const line = $("signing-state");
  line.hidden = !signing || !signing.state;
  if (line.hidden) return;
  line.className = signing.state;
  line.removeAttribute("title");
  if (signing.state === "verified") {
    line.textContent = say("header.verified");
    line.title = say("header.verifiedUntil", { date: dateText(signing.expires) });
  } else if (signing.state === "refused") {
    line.textContent = say("header.refused");
  } else {
    line.textContent = say("header.notVerified");
  }
}

// Why the repository was refused, as a sentence: "The tool list could not be verified: its
// signature has expired (17 December 2026). Nothing was changed."
function signingRefusal(signing) {
  const key = SIGNING_REASONS[signing.problem] || "signing.unavailable";
  const reason = say(key, { date: dateText(signing.expired_on || "") });
  return say("signing.refused", { reason });
}

function showCatalogFailure(reason, httpStatus, sentence) {
  const notice = document.createElement("div");
  notice.className = "notice problem";
  notice.id = "catalog-notice";
  notice.setAttribute("role", "alert");
  const text = document.createElement("p");
  // What the user can do about it depends on who failed: the connection, or the server.
  const advice = httpStatus === 404 ? say("tools.adviceNoList")
    : httpStatus ? say("tools.adviceServer", { status: String(httpStatus) })
    : say("tools.adviceConnection");
  text.textContent = sentence || say("tools.loadFailedAdvice", { advice });
  // The program's own words, one click away.
  const more = document.createElement("details");
  const summary = document.createElement("summary");
  summary.textContent = say("tools.details");
  const words = document.createElement("span");
  words.className = "first-error";
  words.textContent = String(reason || say("tools.reasonUnknown"));
  more.append(summary, words);
  const retry = document.createElement("button");
  retry.type = "button";
  retry.id = "retry-button";
  retry.textContent = say("result.retry");
  // The same action as "Check for updates": the list again, and the disk.
  retry.addEventListener("click", async () => {
    retry.disabled = true;
    retry.textContent = say("tools.retrying");
    await checkForUpdates();
  });
  notice.append(text, more, retry);
  $("notices").append(notice);
  state.toolsError = say("tools.loadFailed");
}

// The versions where the tool has an update, as the program says (the whole tool at another
// version than the catalog's).
function updateYears(tool) {
  const entry = state.installed.find((t) => idKey(t.id) === idKey(tool.id));
  return entry && Array.isArray(entry.update_years) ? entry.update_years.map(Number).sort() : [];
}

// Updates every tool that has an update, each in the versions that hold it.
function updateAll() {
  state.kind = "update";
  startInTurn("run_installation_from_js", "update",
              state.tools.map((tool) => ({ tool, years: updateYears(tool) })));
}

// Runs each tool in its own versions: one batch for each set of versions, one after the other,
// with one closing dialog that counts what was done ("Updated n of N tools."): `done` is what is
// done to them (install, update, repair, reinstall, rollback, removal, or mixed).
function startInTurn(operation, done, work) {
  const groups = new Map();
  for (const { tool, years } of work) {
    if (!years || !years.length) continue;
    const key = years.join();
    if (!groups.has(key)) groups.set(key, { tools: [], years });
    groups.get(key).tools.push(tool);
  }
  const batches = [...groups.values()];
  if (!batches.length) return;
  state.queue = batches.slice(1);
  state.queued = batches.length;
  state.queueDone = done;
  start(operation, batches[0].tools, batches[0].years);
}


// "Verify files": the program reads every installed file and compares it with what it put in
// place; the rows then mark each version whose files changed, with its Repair.
async function verifyFiles() {
  const button = $("tools-verify");
  button.disabled = true;
  button.textContent = say("tools.verifying");
  let found = null;
  try { found = await optional("verify_installed"); } catch (error) { found = null; }
  button.textContent = say("tools.verify");
  button.disabled = false;
  const now = new Date();
  const time = String(now.getHours()).padStart(2, "0") + ":" +
    String(now.getMinutes()).padStart(2, "0");
  if (!Array.isArray(found)) {
    $("check-result").textContent = say("tools.verifyFailed", { time });
    return;
  }
  state.integrity = found;
  await loadInstalled();
  const count = found.filter((v) => v && v.state === "changed").length;
  $("check-result").textContent = count ? say("tools.verifyChanged", { count, time })
    : say("tools.verifyIntact", { time });
}

// Reloads the catalog and looks at the disk again: updates published, or files changed outside
// the program, show without a restart.
async function checkForUpdates() {
  const button = $("tools-check");
  button.disabled = true;
  button.textContent = say("tools.checking");
  try { await optional("reload_tools_list"); } catch (error) { /* shown by loadTools */ }
  await Promise.all([loadTools(), loadVersions()]);
  button.textContent = say("tools.check");
  updateButtons();
  const count = state.tools.filter((t) => updateYears(t).length).length;
  const now = new Date();
  const time = String(now.getHours()).padStart(2, "0") + ":" +
    String(now.getMinutes()).padStart(2, "0");
  // Said where the button is, not only to a screen reader.
  $("check-result").textContent = state.toolsError && !state.tools.length
    ? say("tools.checkFailed", { time })
    : count ? say("tools.checkUpdates", { count, time }) : say("tools.checkCurrent", { time });
}

// What installing a tool in a version does: "install", "update", "reinstall" or "repair".
function actionFor(tool, year) {
  const here = installedOf(tool.id)[year];
  if (!here) return "install";
  if (here.state === "partial") return "repair";
  return here.version != null && here.version === tool.version ? "reinstall" : "update";
}
// Tools the program's record knows and the list does not show: tools the catalog lists no more,
// all of them when no catalog is held, and all of them while the catalog loads. Those whose files
// the record can name can be ticked for removal (not while loading: their row follows the list).
function recordTools(listed) {
  return state.installed.filter((known) => known.installed.length &&
    !listed.has(idKey(known.id)) && (state.loadingTools || !known.in_catalog))
    .map((known) => ({ id: known.id, name: known.name, version: null, recordOnly: true,
                       removable: Boolean(known.removable) && !state.loadingTools }));
}

// A row without a checkbox: what the record says of a tool that cannot be ticked.
function recordRow(tool, note) {
  const row = document.createElement("div");
  row.className = "tool choice";
  const name = document.createElement("span");
  name.className = "name";
  name.textContent = tool.name == null ? String(tool.id) : String(tool.name);
  row.append(document.createElement("span"), name, recordState(tool, note));
  return row;
}

function recordState(tool, note) {
  const where = installedOf(tool.id);
  const stateLine = document.createElement("div");
  stateLine.className = "state";
  const each = Object.keys(where).map(Number).sort().map((y) => say(
    where[y].state === "partial" ? (where[y].version ? "tools.recordPartVersion" : "tools.recordPart")
      : where[y].version ? "tools.recordVersion" : "tools.recordYear",
    { year: String(y), version: String(where[y].version) }));
  stateLine.textContent = say("tools.recordInstalled", { where: each.join(", ") }) + note;
  return stateLine;
}

// What a tool that the list does not show is: withdrawn from a list that was loaded, or not
// checked when none could be.
function listNote() {
  return say(state.tools.length === 0 && state.toolsError ? NOT_CHECKED : NOT_LISTED);
}

// Rows already on screen keep their order when the list arrives or is loaded again, so that
// nothing moves under the pointer; tools new to the screen follow in the list's order.
function keepOrder(tools) {
  const before = state.rowOrder || new Map();
  const rank = (t, i) => (before.has(idKey(t.id)) ? [0, before.get(idKey(t.id))] : [1, i]);
  return tools.map((t, i) => ({ t, r: rank(t, i) }))
    .sort((a, b) => a.r[0] - b.r[0] || a.r[1] - b.r[1]).map(({ t }) => t);
}
function rememberOrder(tools) {
  state.rowOrder = new Map(tools.map((t, i) => [idKey(t.id), i]));
}

function renderTools() {
  const list = $("tool-list");
  if (state.loadingTools) {
    // What is installed shows at once, from the record; the rows to choose from follow the list.
    const message = document.createElement("p");
    message.className = "message";
    message.setAttribute("role", "status");
    message.textContent = say("tools.loading");
    const known = recordTools(new Set());
    rememberOrder(known);
    list.replaceChildren(message, ...known.map((t) => recordRow(t, "")));
    return;
  }
  const previous = new Set([...(state.chosenIds || []), ...chosenTools().map((t) => idKey(t.id))]);
  state.chosenIds = null;
  // A tool the catalog lists has its one row, whatever an earlier answer said.
  const others = recordTools(new Set(state.tools.map((t) => idKey(t.id))));
  // Tools that cannot be ticked are shown among the others, without a checkbox.
  const shown = keepOrder([...state.tools, ...others.filter((t) => t.removable),
                           ...others.filter((t) => !t.removable).map((t) => ({ ...t, shownOnly: true }))]);
  rememberOrder(shown);
  state.rows = shown.filter((t) => !t.shownOnly);
  const rows = shown.map((t) => (t.shownOnly ? recordRow(t, listNote())
    : toolRow(t, state.rows.indexOf(t), previous.has(idKey(t.id)))));
  if (rows.length) {
    list.replaceChildren(...rows);
  } else {
    showListMessage(list, state.toolsError || say("tools.empty"), Boolean(state.toolsError));
  }
  $("tools-count").textContent = state.tools.length
    ? say("tools.count", { count: state.tools.length }) : "";
  const updates = state.tools.filter((t) => updateYears(t).length).length;
  $("tools-update-all").hidden = updates === 0;
  $("tools-update-all").textContent = say("tools.updateAll", { count: updates });
  $("tools-filter").hidden = state.rows.length < FILTER_FROM;
  applyFilter();
  updateButtons();
}

function toolRow(t, i, checked) {
  const facts = toolFacts(t, installedOf(t.id), {
    freeMixed: state.tools.filter((tool) => tool.is_free === true).length < state.tools.length,
    unsupported: state.versions.some((v) => selectable(v) && !supportsYear(t, v.year)),
    updateYears: updateYears(t), integrity: state.integrity });
  const { row, input } = choice(facts.name, checked, i);
  row.classList.add("tool");
  const badge = document.createElement("span");
  badge.className = "badge-cell";
  // "Free" tells tools apart only where the list holds both kinds.
  if (facts.free) {
    const label = tag(say("tools.free"), "free");
    label.title = say("tools.freeTitle");
    badge.append(label);
  }
  const version = document.createElement("span");
  version.className = "version-cell";
  version.textContent = facts.version;
  row.append(badge, version);
  if (facts.recordOnly) {
    // Known from the record alone: it can be removed, not installed.
    const stateLine = recordState(t, listNote());
    row.append(stateLine);
    describeBy(input, stateLine);
    return row;
  }
  let description = null;
  if (facts.description) {
    description = document.createElement("div");
    description.className = "description";
    description.textContent = facts.description;
    description.title = description.textContent;
    row.append(description);
  }
  const stateLine = document.createElement("div");
  stateLine.className = "state";
  if (facts.size) {
    const size = document.createElement("span");
    size.className = "size";
    size.textContent = facts.size;
    stateLine.append(size);
  }
  if (facts.needs) stateLine.append(tag(facts.needs, "missing"));
  if (facts.installedIn) {
    const text = document.createElement("span");
    text.textContent = facts.installedIn;
    stateLine.append(text);
    if (facts.update) {
      stateLine.append(tag(facts.update.tag, "update"));
      const update = document.createElement("button");
      update.type = "button";
      update.className = "small";
      update.textContent = facts.update.button;
      update.setAttribute("aria-label", say("tools.buttonOf", { button: update.textContent,
                                                                name: facts.name }));
      update.addEventListener("click", () => {
        state.kind = "update";
        start("run_installation_from_js", [t], updateYears(t));
      });
      stateLine.append(update);
    }
  }
  for (const held of facts.held) stateLine.append(tag(held, "held"));
  for (const y of facts.rollbackYears) {
    stateLine.append(...rollbackOffer(t, y, facts.years.length > 1));
  }
  // A version that holds the tool in part, or whose files changed since installation, gets it
  // again from the list: its mark, and its Repair.
  for (const problem of [facts.partial, facts.changed]) {
    if (!problem) continue;
    stateLine.append(tag(problem.tag, "problem"));
    const repair = document.createElement("button");
    repair.type = "button";
    repair.className = "small";
    repair.textContent = say("versions.repair");
    repair.setAttribute("aria-label", say("tools.repairLabel", { name: facts.name }));
    repair.addEventListener("click", () => {
      state.kind = "repair";
      start("run_installation_from_js", [t], problem.years);
    });
    stateLine.append(repair);
  }
  // The tool's details open from beside its name, keeping the row one line high.
  const details = document.createElement("button");
  details.type = "button";
  details.className = "details-button";
  details.textContent = say("tools.details");
  details.setAttribute("aria-label", say("tools.detailsLabel", { name: facts.name }));
  details.setAttribute("aria-haspopup", "dialog");
  details.addEventListener("click", () => showDetails(t, details));
  const label = row.querySelector("label");
  const nameCell = document.createElement("span");
  nameCell.className = "name-cell";
  label.replaceWith(nameCell);
  nameCell.append(label, details);
  if (stateLine.childElementCount) row.append(stateLine);
  // What is new, folded, where the tool has an update.
  let notes = null;
  if (facts.notes) {
    notes = releaseNotes(t);
    row.append(notes);
  }
  describeBy(input, badge.firstChild, version.textContent ? version : null, description,
             stateLine.childElementCount ? stateLine : null,
             notes ? notes.querySelector("summary") : null);
  return row;
}

// "What's new in 2.0.1", folded; opened by click or keyboard. The notes are text, never markup.
function releaseNotes(tool) {
  const notes = document.createElement("details");
  notes.className = "notes";
  const summary = document.createElement("summary");
  summary.textContent = say("tools.whatsNew", { version: String(tool.version) });
  const text = document.createElement("div");
  text.className = "notes-text";
  text.textContent = tool.release_notes.trim();
  notes.append(summary, text);
  return notes;
}

// The button that puts back the version kept in a SketchUp version, with the day it was kept as
// its description: "Roll back to 1.9.0" ("… in 2024" where the tool is in several versions).
function rollbackOffer(tool, year, named) {
  const previous = installedOf(tool.id)[year].previous;
  const name = tool.name == null ? String(tool.id) : String(tool.name);
  const button = document.createElement("button");
  button.type = "button";
  button.className = "small rollback";
  button.textContent = named
    ? say("tools.rollBackToIn", { version: String(previous.version), year: String(year) })
    : say("tools.rollBackTo", { version: String(previous.version) });
  button.setAttribute("aria-label", say("tools.buttonOf", { button: button.textContent, name }));
  const note = document.createElement("span");
  note.className = "visually-hidden";
  note.id = "kept-" + idKey(tool.id).replace(/[^A-Za-z0-9_-]/g, "_") + "-" + year;
  note.textContent = say("tools.keptFrom", { day: dayText(previous.kept) });
  button.title = note.textContent;
  button.setAttribute("aria-describedby", note.id);
  button.addEventListener("click", () => confirmRollback(tool, year));
  return [button, note];
}

function boxes(listId) {
  return Array.from($(listId).querySelectorAll("input[type=checkbox]"));
}
function chosen(listId) {
  return boxes(listId).map((b) => b.checked);
}
function chosenYears() {
  return boxes("version-list").filter((b) => b.checked)
    .map((b) => state.versions[Number(b.dataset.index)].year);
}
function chosenTools() {
  return boxes("tool-list").filter((b) => b.checked)
    .map((b) => state.rows[Number(b.dataset.index)]).filter(Boolean);
}
// The chosen tools that can be installed: those of the catalog.
function installable(tools) {
  return tools.filter((t) => !t.recordOnly);
}

// What the main button does to the selection, pair by pair (tool, version): a pair that is
// already current changes nothing and is left out, unless every pair is current, when the
// user asks for a reinstallation.
function planFor(tools, years) {
  const work = [];
  const current = [];
  const unsupported = [];
  const kinds = new Set();
  const supported = (tool) => years.filter((y) => supportsYear(tool, y));
  for (const tool of tools) {
    const usable = supported(tool);
    if (usable.length < years.length) {
      unsupported.push({ tool, years: years.filter((y) => !supportsYear(tool, y)) });
    }
    const actions = usable.map((y) => actionFor(tool, y));
    const change = usable.filter((y, i) => actions[i] !== "reinstall");
    const same = usable.filter((y, i) => actions[i] === "reinstall");
    actions.filter((a) => a !== "reinstall").forEach((a) => kinds.add(a));
    if (change.length) work.push({ tool, years: change });
    if (same.length) current.push({ tool, years: same });
  }
  if (!tools.length) return { label: say("actions.install"), kind: "install", work, current, unsupported };
  if (!work.length) {
    return { label: say("actions.reinstall"), kind: "reinstall", current: [], unsupported,
             work: tools.map((tool) => ({ tool, years: supported(tool) }))
               .filter((w) => w.years.length) };
  }
  const done = ["install", "update", "repair"].filter((k) => kinds.has(k));
  const kind = done.length === 1 ? done[0] : "";
  return { label: done.map((k) => say("actions." + k)).join(" / "), kind, work, current,
           unsupported };
}

function nameOf(tool) {
  return tool.name == null ? String(tool.id) : String(tool.name);
}
// The tools named, up to three: "A, B, C and 2 more".
function namesText(names) {
  return names.length > 3
    ? say("names.more", { names: commaList(names.slice(0, 3)), count: names.length - 3 })
    : andText(names);
}

// What a plan does kind by kind (install, update, repair, reinstall), each kind's tools grouped by
// the versions where it happens to them: [{kind, names, years}].
function planParts(plan) {
  const parts = [];
  for (const kind of ["install", "update", "repair", "reinstall"]) {
    const groups = new Map();
    for (const { tool, years } of plan.work) {
      const here = years.filter((y) => (plan.kind === "reinstall" ? "reinstall" : actionFor(tool, y)) === kind);
      if (!here.length) continue;
      const key = here.join();
      if (!groups.has(key)) groups.set(key, { kind, names: [], years: here });
      groups.get(key).names.push(nameOf(tool));
    }
    parts.push(...groups.values());
  }
  return parts;
}

// "Install Kelvora Align in SketchUp 2024 and 2025"; of several kinds, each with its tools and
// versions: "Update Kelvora Align in 2024 · Install Kelvora Stairs in 2024 and 2025". `words` is
// "plan" for what will be done, "done" for what was.
function partsText(parts, words) {
  if (parts.length === 1) {
    return say(words + "." + parts[0].kind,
               { names: namesText(parts[0].names), years: andText(parts[0].years) });
  }
  return parts.map((p) => say(words + "." + p.kind + "Short",
                              { names: namesText(p.names), years: andText(p.years) }))
    .join(" \u00b7 ");
}

// "Install Kelvora Align in SketchUp 2024 · left out, already current: Kelvora Stairs in 2025"
function planText(plan) {
  let text = partsText(planParts(plan), "plan");
  if (plan.current.length) {
    text += say("plan.current", { list: plan.current.length > 3
      ? toolsText(plan.current.length)
      : plan.current.map((c) => say("plan.toolIn", { name: nameOf(c.tool),
                                                     years: commaList(c.years) })).join("; ") });
  }
  text += unsupportedText(plan);
  const bytes = downloadBytes(plan);
  if (bytes) text += say("plan.download", { size: formatBytes(bytes) });
  return text;
}

// "Kelvora Align in 2019, 2020 (needs SketchUp 2021 or later)", each tool left out as not
// supported, or their count past three.
function unsupportedList(plan) {
  return plan.unsupported.length > 3 ? toolsText(plan.unsupported.length)
    : plan.unsupported.map((u) => say("plan.unsupportedTool", {
      name: nameOf(u.tool), years: commaList(u.years), range: rangeText(u.tool.sketchup) }))
      .join("; ");
}
// " · left out, not supported: Kelvora Align in 2019, 2020 (needs SketchUp 2021 or later)"
function unsupportedText(plan) {
  if (!plan.unsupported || !plan.unsupported.length) return "";
  return say("plan.unsupported", { list: unsupportedList(plan) });
}

// What a plan downloads: each tool's archive once, when the list gives every size; else nothing.
function downloadBytes(plan) {
  const sizes = plan.work.map((w) => sizeOf(w.tool));
  return sizes.length && sizes.every((b) => b) ? sizes.reduce((a, b) => a + b, 0) : 0;
}

// Runs the main button's plan: each tool only where it changes. Once every tool of a plan of
// several kinds is done, the closing dialog says what was done to which, where; the tools left
// out as current or not supported are unticked with the others.
function runPlan(plan) {
  state.kind = plan.kind === "update" || plan.kind === "repair" ? plan.kind : "";
  startInTurn("run_installation_from_js", plan.kind || "mixed", plan.work);
  // A plan of several kinds says each (one kind keeps the words of its kind).
  const parts = planParts(plan);
  if (parts.length > 1) state.planDone = say("done.parts", { parts: partsText(parts, "done") });
  for (const { tool } of [...plan.current, ...plan.unsupported]) state.batchIds.add(idKey(tool.id));
}

// The user chose something: the main buttons may act again.
function chose() {
  state.chooseAgain = false;
  updateButtons();
}

function updateButtons() {
  const years = chosenYears();
  const tools = chosenTools();
  const ready = !state.working && !state.chooseAgain && years.length > 0 && tools.length > 0;
  const install = $("install-button");
  const plan = planFor(installable(tools), years);
  install.disabled = !ready || installable(tools).length === 0 || plan.work.length === 0;
  install.textContent = plan.label;
  // Uninstall is offered only where there is something to remove.
  $("uninstall-button").disabled = !ready || removals(tools, years).length === 0;
  // The summary says what the main button will do, or why it can do nothing.
  $("selection-summary").textContent = state.working ? ""
    : !install.disabled ? planText(plan)
    : !years.length ? say("actions.chooseVersion")
    : !tools.length ? say("actions.chooseTool")
    : state.chooseAgain ? say("actions.chooseAgain")
    : !installable(tools).length ? say("plan.notListed", { names: namesText(tools.map(nameOf)),
                                                           count: tools.length })
    : !plan.work.length ? say("plan.noneSupported", { list: unsupportedList(plan) })
    : say("plan.chosen", { tools: toolsText(tools.length),
                           versions: say("names.versions", { count: years.length }) });
  const locked = state.working;
  for (const el of document.querySelectorAll("#versions button, #tools button, #tools-filter")) {
    el.disabled = locked;
  }
  for (const box of boxes("version-list")) {
    box.disabled = locked || !selectable(state.versions[Number(box.dataset.index)] || {});
  }
  for (const box of boxes("tool-list")) box.disabled = locked;
}

function setWorking(working) {
  state.working = working;
  state.cancelling = false;
  $("busy").hidden = !working;
  $("cancel-button").disabled = false;
  $("cancel-button").textContent = say("busy.cancel");
  $("progress").removeAttribute("value");
  $("progress-text").textContent = "";
  $("busy-text").textContent = say("busy.working");
  document.querySelector("main").setAttribute("aria-busy", working ? "true" : "false");
  updateButtons();
}
