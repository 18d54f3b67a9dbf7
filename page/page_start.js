"use strict";
// The buttons and keys wired to the parts above, and the first loads. Last of the page's scripts:
// everything it names is defined by then.

// A key pressed while a dialog was open (its Enter closed it) never reaches the page's buttons.
document.addEventListener("keydown", (event) => {
  if (document.querySelector("dialog[open]")) state.dialogKey = event.code || event.key;
}, true);
document.addEventListener("keyup", (event) => {
  if (state.dialogKey === (event.code || event.key)) {
    setTimeout(() => { state.dialogKey = ""; }, 0);
  }
}, true);
function fromDialogKey(event) {
  return event.detail === 0 && state.dialogKey !== "" && !document.querySelector("dialog[open]");
}

$("install-button").addEventListener("click", (event) => {
  if (!fromDialogKey(event)) runPlan(planFor(installable(chosenTools()), chosenYears()));
});
$("uninstall-button").addEventListener("click", (event) => {
  if (!fromDialogKey(event)) confirmUninstall();
});
$("confirm-cancel").addEventListener("click", () => $("confirm-dialog").close());
$("confirm-uninstall").addEventListener("click", () => {
  $("confirm-dialog").close();
  const rollback = state.pendingRollback;
  if (rollback) {
    state.pendingRollback = null;
    start("run_rollback_from_js", rollback.tools, rollback.years);
    return;
  }
  const removal = state.pendingRemoval;
  start("run_uninstallation_from_js", removal?.tools, removal?.years);
});
$("confirm-dialog").addEventListener("close", () => {
  if (!state.working) $("uninstall-button").focus();
});
$("cancel-button").addEventListener("click", async () => {
  state.cancelling = true;
  $("cancel-button").disabled = true;
  $("cancel-button").textContent = say("busy.cancelling");
  try { await optional("cancel_batch"); } catch (error) { /* the batch ends as it would */ }
});
$("result-ok").addEventListener("click", () => $("result-dialog").close());
// Retry: the failed tools again, each in the versions its batch had (one batch per set).
$("result-retry").addEventListener("click", () => {
  const retry = state.retry;
  $("result-dialog").close();
  if (!retry) return;
  // An update tried again is still an update.
  state.kind = retry.kind || "";
  startInTurn(retry.operation,
              batchKind(retry.operation) === "installation" ? kindOf(state.kind)
                : batchKind(retry.operation),
              retry.failed.map((r) => ({
                tool: state.rows.find((t) => idKey(t.id) === idKey(r.id)) || { id: r.id, name: r.tool },
                years: r.years,
              })));
});
$("result-reselect").addEventListener("click", () => {
  const failed = new Set(state.results.filter((r) => !r.ok).map((r) => idKey(r.id)));
  for (const box of boxes("tool-list")) {
    box.checked = failed.has(idKey(state.rows[Number(box.dataset.index)].id));
  }
  chose();
  $("result-dialog").close();
});
$("result-dialog").addEventListener("close", () => {
  // The running SketchUp was news for the batch that has now ended.
  $("notices").querySelector("#running-notice")?.remove();
  setTimeout(restoreFocus, 0);
});
$("versions-installed").addEventListener("click",
  () => setAll("version-list", (i) => Boolean(state.versions[i].is_installed)));
$("versions-none").addEventListener("click", () => setAll("version-list", () => false));
$("tools-all").addEventListener("click", () => setAll("tool-list", () => true));
$("tools-update-all").addEventListener("click", updateAll);
$("tools-check").addEventListener("click", checkForUpdates);
$("tools-verify").addEventListener("click", verifyFiles);
$("tools-none").addEventListener("click", () => setAll("tool-list", () => false));
$("tools-filter").addEventListener("input", applyFilter);
$("copy-log").addEventListener("click", copyLog);
$("clear-log").addEventListener("click", () => $("log").replaceChildren());
$("open-log-folder").addEventListener("click", () => { optional("open_log_folder").catch(() => {}); });
$("details-close").addEventListener("click", () => $("details-dialog").close());
$("details-dialog").addEventListener("close", () => {
  if (state.detailsOpener && state.detailsOpener.isConnected) state.detailsOpener.focus();
  state.detailsOpener = null;
});
// Links to the maker's pages open in the browser, never in this window.
for (const id of ["details-homepage", "manager-update-link"]) {
  $(id).addEventListener("click", (event) => {
    event.preventDefault();
    bridge().open_external_link(event.currentTarget.getAttribute("href")).catch(() => {});
  });
}
$("website-link").addEventListener("click", (event) => {
  event.preventDefault();
  bridge().open_external_link(event.currentTarget.href).catch(() => {});
});

// A notice that comes or goes, a zoom or a smaller window changes the list's room: the chosen
// versions are brought back into sight.
if (typeof ResizeObserver === "function") {
  new ResizeObserver(() => revealChosen($("version-list"))).observe($("version-list"));
}

// In a narrow window the bar of buttons stays at the bottom over the page: what takes the focus
// there is brought above it first, so that nothing is ticked or pressed unseen.
document.addEventListener("focusin", (event) => {
  const bar = $("actions");
  const target = event.target;
  if (!(target instanceof Element) || bar.contains(target) ||
      getComputedStyle(bar).position !== "sticky") return;
  const barBox = bar.getBoundingClientRect();
  const box = target.getBoundingClientRect();
  if (box.bottom > barBox.top && box.top < barBox.bottom) target.scrollIntoView({ block: "center" });
});

if (window.kelvora && typeof window.kelvora.open_log_folder === "function") {
  $("open-log-folder").hidden = false;
}
if (window.kelvora && typeof window.kelvora.verify_installed === "function") {
  $("tools-verify").hidden = false;
}
$("language-select").addEventListener("change", async (event) => {
  let answer;
  try { answer = await optional("set_language", event.target.value); } catch (error) { return; }
  if (answer) showLanguage(answer);
  // Every text made from values is made again in the new language.
  renderTools();
  await loadVersions();
});
// The language first, where the program says it (at once): the lists' texts come after it.
(async () => {
  try { showLanguage(await optional("get_language")); } catch (error) { /* English */ }
  try {
    const kinds = await optional("get_batch_kinds");
    if (Array.isArray(kinds)) state.kinds = kinds;
  } catch (error) { /* installations, until the table comes */ }
  loadVersions();
  loadInstalled();
  loadTools();
})();
