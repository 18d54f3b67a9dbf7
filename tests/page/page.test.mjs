// The page in a real browser (Debian's Chromium, the engine of the Windows web view too) against a
// stand-in bridge that records every call and answers as the test tells it to.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import fs from "node:fs";
import { createRequire } from "node:module";
import { pathToFileURL } from "node:url";
import { chromium } from "playwright-core";

const require = createRequire(import.meta.url);
const PAGE = process.env.KELVORA_PAGE;
const ARTIFACTS = process.env.KELVORA_ARTIFACTS || "test-artifacts";
const AXE = require.resolve("axe-core/axe.min.js");
assert.ok(PAGE, "KELVORA_PAGE names the page file");
fs.mkdirSync(ARTIFACTS, { recursive: true });

let browser;
before(async () => {
  browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
           "--disable-component-update", "--no-first-run", "--disable-sync"],
  });
});
after(async () => { await browser?.close(); });

const VERSIONS = [2019, 2020, 2021, 2022, 2023, 2024, 2025, 2026]
  .map((year) => ({ year, is_installed: year === 2024 || year === 2025 }));
const TOOLS = [
  { id: "kelvora_align", name: "Kelvora Align", version: "1.2.0", is_free: true },
  { id: 7, name: "Kelvora Stairs", version: "2.0.1", is_free: false },
  { id: "kelvora_materials", name: "Kelvora Materials", version: "3.1.0", is_free: false },
];
// A build without the maker's key says so in the header: the longest of its signing states, in
// every screenshot.
const LOADED = { state: "loaded", message: "Successfully loaded 3 tools from web.",
                 signing: { state: "not_verified" } };

// Opens the page with a stand-in window.kelvora. Every call lands in window.__calls. With
// deferTools, get_available_tools waits until the test calls window.__resolveTools(list).
async function openPage({ versions = VERSIONS, tools = TOOLS, installed = [], status = LOADED,
                          running = [], failing = [], deferTools = false, colorScheme,
                          viewport = { width: 1000, height: 950 }, language } = {}) {
  const context = await browser.newContext({ viewport, colorScheme });
  const page = await context.newPage();
  await page.addInitScript((config) => {
    window.__calls = [];
    window.__config = config;
    let resolveTools;
    const toolsReady = new Promise((resolve) => { resolveTools = resolve; });
    window.__resolveTools = (list) => {
      window.__config.tools = list;
      window.__config.deferTools = false;
      resolveTools(list);
    };
    const answers = {
      get_available_versions: () => window.__config.versions,
      get_available_tools: () => (window.__config.deferTools ? toolsReady : window.__config.tools),
      // As the program answers while its catalog loads: from the record, every tool unlisted,
      // none with an update. Once it is loaded, the program's update rule: the versions that
      // hold the whole tool at another version than the catalog's.
      get_installed_tools: () => (window.__config.deferTools
        ? window.__config.installed.map((t) => ({ ...t, in_catalog: false, update_years: [] }))
        : window.__config.installed.map((t) => {
          const listed = (window.__config.tools || []).find((c) => String(c.id) === String(t.id));
          const version = listed ? listed.version : null;
          return { update_years: version == null ? [] : t.installed
            .filter((v) => v.state === "installed" && v.version !== version &&
                           v.held_from !== version).map((v) => v.year),
          ...t };
        })),
      get_catalog_status: () => window.__config.status,
      reload_tools_list: () => { window.__config.deferTools = false; return window.__config.status; },
      get_running_sketchup: () => window.__config.running,
      cancel_batch: () => true,
      open_log_folder: () => true,
      run_installation_from_js: () => null,
      run_uninstallation_from_js: () => null,
      run_rollback_from_js: () => null,
      repair_versions: () => ({ repaired: true }),
      open_external_link: () => true,
      // As the program answers: the language chosen, else the system's.
      get_language: () => window.__config.language,
      set_language: (chosen) => ({ ...window.__config.language,
                                   language: chosen || window.__config.language.system }),
      // The program's table of kinds, as page_contract_test pins it.
      get_batch_kinds: () => [
        { kind: "installation", operation: "run_installation_from_js", command: "install",
          stem: "installation", downloads: true },
        { kind: "removal", operation: "run_uninstallation_from_js", command: "uninstall",
          stem: "uninstallation", downloads: false },
        { kind: "rollback", operation: "run_rollback_from_js", command: "rollback",
          stem: "rollback", downloads: false },
        { kind: "repair", operation: "repair_versions", command: "repair", stem: "repair",
          downloads: false },
      ],
    };
    const api = {};
    for (const [name, answer] of Object.entries(answers)) {
      api[name] = async (...args) => {
        window.__calls.push([name, ...args]);
        if (window.__config.failing.includes(name)) throw new Error(name + " failed in the program");
        return answer(...args);
      };
    }
    window.kelvora = api;
  }, { versions, tools, installed, status, running, failing, deferTools, language });
  await page.goto(pathToFileURL(PAGE).href);
  return { page, context };
}

const calls = (page, name) =>
  page.evaluate((name) => window.__calls.filter((c) => c[0] === name), name);

// axe-core on the page as it stands, in the light and in the dark colour scheme: no violation
// of any rule it checks.
async function expectAccessible(page, state) {
  if (!(await page.evaluate(() => Boolean(window.axe)))) await page.addScriptTag({ path: AXE });
  const shown = await page.evaluate(() =>
    matchMedia("(prefers-color-scheme: dark)").matches ? "dark" : "light");
  for (const colorScheme of ["light", "dark"]) {
    await page.emulateMedia({ colorScheme });
    const result = await page.evaluate(async () => {
      const { violations } = await window.axe.run(document, { resultTypes: ["violations"] });
      return violations.map((v) => v.id + ": " + v.nodes.map((n) => n.target.join(" ") +
        (n.failureSummary ? " (" + n.failureSummary.replace(/\s+/g, " ") + ")" : "")).join("; "));
    });
    assert.deepEqual(result, [], "axe in the state: " + state + ", " + colorScheme);
  }
  await page.emulateMedia({ colorScheme: shown });
}

test("choosing versions and tools, then the working state until the closing call", async () => {
  const { page, context } = await openPage();
  const install = page.locator("#install-button");
  const uninstall = page.getByRole("button", { name: "Uninstall" });
  // Installed versions are chosen at first; nothing happens without a tool.
  assert.equal(await page.getByRole("checkbox", { name: "SketchUp 2024" }).isChecked(), true);
  assert.equal(await page.getByRole("checkbox", { name: "SketchUp 2019" }).isChecked(), false);
  assert.equal(await install.isDisabled(), true);
  assert.equal(await uninstall.isDisabled(), true);
  await page.getByRole("checkbox", { name: "Kelvora Stairs" }).check();
  await page.getByRole("checkbox", { name: "Kelvora Align" }).check();
  assert.equal(await install.isEnabled(), true);
  assert.equal(await install.textContent(), "Install");
  // The summary says what the button will do.
  assert.equal(await page.locator("#selection-summary").textContent(),
               "Install Kelvora Align and Kelvora Stairs in SketchUp 2024 and 2025");
  await page.getByRole("checkbox", { name: "Kelvora Align" }).uncheck();
  await page.getByRole("checkbox", { name: "SketchUp 2025" }).uncheck();
  assert.equal(await page.locator("#selection-summary").textContent(),
               "Install Kelvora Stairs in SketchUp 2024");
  await page.getByRole("checkbox", { name: "SketchUp 2024" }).uncheck();
  // A button that cannot act says why.
  assert.equal(await page.locator("#selection-summary").textContent(),
               "Choose a SketchUp version.");
  await page.getByRole("checkbox", { name: "SketchUp 2024" }).check();
  await page.getByRole("checkbox", { name: "Kelvora Align" }).check();
  await page.getByRole("checkbox", { name: "SketchUp 2025" }).check();
  await expectAccessible(page, "chosen");

  await install.click();
  assert.deepEqual(await calls(page, "run_installation_from_js"),
                   [["run_installation_from_js", [2024, 2025], ["kelvora_align", 7]]]);
  // Working: everything locked, progress shown.
  assert.equal(await install.isDisabled(), true);
  assert.equal(await uninstall.isDisabled(), true);
  assert.equal(await page.getByRole("checkbox", { name: "Kelvora Stairs" }).isDisabled(), true);
  assert.equal(await page.locator("#busy").isVisible(), true);
  await page.evaluate(() => {
    add_log_entry("\n--- Starting Installation Process ---", "info");
    update_progress({ phase: "install", tool: "Kelvora Stairs", id: 7, index: 2, count: 2 });
  });
  assert.equal(await page.locator("#busy-text").textContent(), "Installing Kelvora Stairs (2 of 2)");

  const versionQueries = (await calls(page, "get_available_versions")).length;
  await page.evaluate(() => {
    update_progress({ phase: "end", ending: "complete", count: 2, succeeded: 2 });
    reset_gui_after_complete("Installation Complete", "Successfully installed 2 tool(s).");
  });
  const dialog = page.getByRole("dialog", { name: "Installation Complete" });
  assert.equal(await dialog.isVisible(), true);
  // The page writes its counts as words read: "2 tools", not "2 tool(s)".
  assert.equal(await dialog.getByText("Successfully installed 2 tools.").isVisible(), true);
  assert.equal(await dialog.getByText("Restart SketchUp to load the new tools.").isVisible(), true);
  assert.equal(await page.evaluate(() => document.activeElement.id), "result-ok");
  assert.equal(await page.locator("#busy").isVisible(), false);
  // Lines that come after the closing call are still appended.
  await page.evaluate(() => add_log_entry("\u2611\ufe0f Data temporary directory cleaned up.", "info"));
  assert.match(await page.locator("#log .entry").last().textContent(), /Data temporary directory/);
  await page.screenshot({ path: path.join(ARTIFACTS, "page-closing-dialog.png") });

  await page.keyboard.press("Enter");
  assert.equal(await dialog.isVisible(), false);
  await page.waitForFunction((n) => window.__calls.filter((c) => c[0] ===
                               "get_available_versions").length > n, versionQueries);
  // The state is refreshed; focus is on the log, which ends with the batch's summary; the tools
  // are unticked, the versions stay, and a second Enter starts nothing.
  assert.ok((await calls(page, "get_installed_tools")).length >= 2);
  await page.waitForFunction(() => document.activeElement?.id === "log");
  assert.equal(await page.getByRole("checkbox", { name: "Kelvora Align" }).isChecked(), false);
  assert.equal(await page.getByRole("checkbox", { name: "SketchUp 2025" }).isChecked(), true);
  assert.equal(await install.isDisabled(), true);
  await page.keyboard.press("Enter");
  await page.keyboard.press(" ");
  assert.equal((await calls(page, "run_installation_from_js")).length, 1);
  // A new choice makes the buttons act again.
  await page.getByRole("checkbox", { name: "Kelvora Align" }).check();
  assert.equal(await install.isEnabled(), true);
  await context.close();
});

test("log lines keep their text, take their type's style and scroll into view", async () => {
  const { page, context } = await openPage();
  // An empty log is a short placeholder, not the largest thing on the screen.
  const emptyLog = await page.locator("#log").boundingBox();
  assert.ok(emptyLog.height < 250, `empty log ${emptyLog.height}px high`);
  const panels = await page.locator("#tools").boundingBox();
  await page.evaluate(() => {
    add_log_entry("\n\u27a1\ufe0f Downloading Plugin File: a.rbz...", "info");
    add_log_entry("\u2705 Plugin downloaded and extracted successfully.", "success");
    add_log_entry("\u274c DOWNLOAD ERROR a.rbz: HTTP Error 404", "error");
    add_log_entry("<b>not markup</b> \"quoted\" \\ back", "info");
  });
  // The panels stay where they were when the first lines come.
  assert.deepEqual(await page.locator("#tools").boundingBox(), panels);
  const entries = page.locator("#log .entry");
  assert.equal(await entries.count(), 4);
  assert.deepEqual(await entries.evaluateAll((els) => els.map((e) => e.className)),
                   ["entry info", "entry success", "entry error", "entry info"]);
  assert.equal(await entries.nth(0).textContent(), "\n\u27a1\ufe0f Downloading Plugin File: a.rbz...");
  assert.equal(await entries.nth(3).textContent(), "<b>not markup</b> \"quoted\" \\ back");
  // The leading line break shows as a blank line: the entry is two lines high.
  const [first, second] = await entries.evaluateAll((els) => els.slice(0, 2)
    .map((e) => e.getBoundingClientRect().height));
  assert.ok(first > 1.8 * second, `blank line before the entry (${first} vs ${second})`);
  const colors = await entries.evaluateAll((els) => els.map((e) => getComputedStyle(e).color));
  assert.notEqual(colors[1], colors[0]);
  assert.notEqual(colors[2], colors[1]);
  // A log region that screen readers do not read line by line.
  assert.equal(await page.locator("#log").getAttribute("role"), "log");
  assert.equal(await page.locator("#log").getAttribute("aria-live"), "off");

  // Many lines: the log scrolls to the newest, the page itself never scrolls.
  await page.evaluate(() => { for (let i = 0; i < 300; i++) add_log_entry("line " + i, "info"); });
  const fits = await page.evaluate(() => ({
    page: document.scrollingElement.scrollHeight <= window.innerHeight,
    log: (() => { const l = document.getElementById("log");
                  return l.scrollTop + l.clientHeight >= l.scrollHeight - 2; })(),
  }));
  assert.deepEqual(fits, { page: true, log: true });

  await expectAccessible(page, "a long log");
  await page.getByRole("button", { name: "Clear" }).click();
  assert.equal(await entries.count(), 0);
  await context.close();
});

test("removal is offered only where there is something to remove, and asks first", async () => {
  const installed = [
    { id: "kelvora_align", name: "Kelvora Align", version: "1.2.0", in_catalog: true,
      installed: [{ year: 2024, state: "installed", version: "1.2.0" }] },
    { id: 7, name: "Kelvora Stairs", version: "2.0.1", in_catalog: true,
      installed: [{ year: 2024, state: "installed", version: "2.0.1" },
                  { year: 2025, state: "partial", version: "2.0.1" }] },
  ];
  const { page, context } = await openPage({ installed });
  const uninstall = page.getByRole("button", { name: "Uninstall" });
  // A tool that no chosen version holds cannot be "removed".
  await page.getByRole("checkbox", { name: "Kelvora Materials" }).check();
  assert.equal(await uninstall.isDisabled(), true);
  await page.getByRole("checkbox", { name: "Kelvora Align" }).check();
  await page.getByRole("checkbox", { name: "Kelvora Stairs" }).check();
  assert.equal(await uninstall.isDisabled(), false);
  await uninstall.click();
  const confirm = page.getByRole("dialog", { name: "Uninstall tools?" });
  assert.equal(await confirm.isVisible(), true);
  // Each tool with only the versions that hold it.
  assert.equal(await confirm.locator("#confirm-message").textContent(),
               "Remove Kelvora Align from SketchUp 2024; Kelvora Stairs from SketchUp 2024, " +
               "2025? Their documents data will be removed too once no version has them.");
  await confirm.getByRole("button", { name: "Cancel" }).click();
  assert.deepEqual(await calls(page, "run_uninstallation_from_js"), []);
  // One tool is spoken of as one.
  await page.getByRole("checkbox", { name: "Kelvora Stairs" }).uncheck();
  await uninstall.click();
  const single = page.getByRole("dialog", { name: "Uninstall Kelvora Align?" });
  assert.equal(await single.locator("#confirm-message").textContent(),
               "Remove Kelvora Align from SketchUp 2024? Its documents data will be removed too " +
               "once no version has it.");
  await single.getByRole("button", { name: "Cancel" }).click();
  await page.getByRole("checkbox", { name: "Kelvora Stairs" }).check();
  await uninstall.click();
  await confirm.getByRole("button", { name: "Uninstall" }).click();
  assert.deepEqual(await calls(page, "run_uninstallation_from_js"),
                   [["run_uninstallation_from_js", [2024, 2025], ["kelvora_align", 7]]]);
  await context.close();
});

test("a version without a Plugins folder cannot be chosen, and the page says where it looked",
     async () => {
  const home = "/home/ann/.wine/drive_c/users/ann";
  const folders = (year) => ({
    plugins_folder: home + "/AppData/Roaming/SketchUp/SketchUp " + year + "/SketchUp/Plugins",
    install_folder: "/home/ann/.wine/drive_c/Program Files/SketchUp",
  });
  const cases = [
    { name: "some missing", found: [2024, 2025],
      help: /^Versions without a Plugins folder cannot be chosen\.$/,
      where: /^Looked for \/home\/ann\/\.wine\/drive_c\/users\/ann\/AppData\/Roaming\/SketchUp\/SketchUp <year>\/SketchUp\/Plugins and for SketchUp in \/home\/ann\/\.wine\/drive_c\/Program Files\/SketchUp\. Start that SketchUp once to make its Plugins folder\. If SketchUp runs in another Wine prefix, start this program with WINEPREFIX set to it\.$/ },
    { name: "none found", found: [], help: /^No SketchUp version can be chosen: /, where: /^Looked for / },
  ];
  for (const c of cases) {
    const versions = VERSIONS.map((v) => ({ ...v, plugins_found: c.found.includes(v.year),
                                            ...folders(v.year) }));
    const { page, context } = await openPage({ versions });
    const missing = page.getByRole("checkbox", { name: "SketchUp 2019" });
    assert.equal(await missing.isDisabled(), true, c.name);
    assert.equal(await missing.isChecked(), false, c.name);
    const help = page.locator("#versions-help-line");
    assert.match(await help.textContent(), c.help, c.name);
    assert.equal(await help.isVisible(), true, c.name);
    // Where it looked, whole, one click away.
    const where = page.locator("#versions-where-text");
    assert.equal(await where.isVisible(), false, c.name);
    await page.getByText("Where does it look?").click();
    assert.match(await where.textContent(), c.where, c.name);
    assert.equal(await where.isVisible(), true, c.name);
    await page.getByText("Where does it look?").click();
    // Neither "Installed only" nor a batch's end makes it choosable.
    await page.getByRole("button", { name: "Installed only" }).click();
    assert.equal(await missing.isChecked(), false, c.name);
    if (c.found.length) {
      assert.equal(await page.getByRole("checkbox", { name: "SketchUp 2024" }).isDisabled(), false);
      await page.getByRole("checkbox", { name: "Kelvora Align" }).check();
      await page.locator("#install-button").click();
      await page.evaluate(() => {
        update_progress({ phase: "end", ending: "complete", count: 1, succeeded: 1 });
        reset_gui_after_complete("Installation Complete", "Successfully installed 1 tool(s).");
      });
      await page.getByRole("button", { name: "OK" }).click();
      assert.equal(await missing.isDisabled(), true, c.name);
      await expectAccessible(page, "a version without a Plugins folder");
    } else {
      assert.equal(await page.locator("#install-button").isDisabled(), true);
    }
    await context.close();
  }
});

test("a version that an earlier run left half changed says it needs attention", async () => {
  const staging = "/home/ann/.wine/drive_c/users/ann/AppData/Roaming/SketchUp/SketchUp 2024/" +
    "SketchUp/Plugins/.kelvora-staging-Ab12Cd";
  const versions = VERSIONS.map((v) => (v.year === 2024 ? { ...v, unfinished_change: staging }
                                                        : v));
  const { page, context } = await openPage({ versions });
  const mark = page.locator("#version-list .tag.problem");
  assert.equal(await mark.textContent(), "Interrupted");
  assert.match(await mark.getAttribute("title"), /unfinished change in .*\.kelvora-staging-Ab12Cd\./);
  assert.equal(await page.locator("#version-list .tag.problem").count(), 1);
  // In words on the row, with Repair beside them, from the keyboard too.
  const row = page.locator("#version-list .choice", { hasText: "SketchUp 2024" });
  await row.getByText("An installation was interrupted here.").waitFor();
  await expectAccessible(page, "a version that needs attention");
  await page.screenshot({ path: path.join(ARTIFACTS, "page-needs-attention.png") });
  const repair = row.getByRole("button", { name: "Repair SketchUp 2024" });
  // The program finishes the change: the version reads as any other afterwards.
  await page.evaluate(() => { window.__config.versions = window.__config.versions.map(
    ({ unfinished_change, ...v }) => v); });
  await repair.focus();
  await page.keyboard.press("Enter");
  assert.deepEqual(await calls(page, "repair_versions"), [["repair_versions"]]);
  await page.locator("#version-list .tag.problem").waitFor({ state: "detached" });
  assert.equal(await page.getByText("An installation was interrupted here.").count(), 0);
  await context.close();
});

test("a slow catalog still shows each installed tool once, and no row moves when it comes", async () => {
  // The record names its tools in another order than the catalog.
  const { page, context } = await openPage({ installed: INSTALLED.slice().reverse(), deferTools: true });
  // While the list loads, what is installed shows from the record, once each.
  await page.getByText("Installed in SketchUp 2024 (v1.2.0), 2025 (v1.2.0)").waitFor();
  assert.equal(await page.getByText("Loading the tool list…").isVisible(), true);
  assert.equal(await page.locator("#tool-list .name", { hasText: "Kelvora Align" }).count(), 1);
  await expectAccessible(page, "installed tools while the list loads");
  const names = () => page.locator("#tool-list .name").allTextContents();
  assert.deepEqual(await names(), ["Kelvora Retired", "Kelvora Stairs", "Kelvora Align"]);
  await page.evaluate((tools) => window.__resolveTools(tools), TOOLS);
  await page.getByRole("checkbox", { name: "Kelvora Align" }).waitFor();
  assert.deepEqual(await names(),
                   ["Kelvora Retired", "Kelvora Stairs", "Kelvora Align", "Kelvora Materials"]);
  assert.equal(await page.locator("#tool-list .name", { hasText: "Kelvora Stairs" }).count(), 1);
  // Only the tool the catalog really lacks is shown as not in the list.
  assert.deepEqual(await page.locator("#tool-list .state", { hasText: "not in the current tool list" })
                     .allTextContents(),
                   ["Installed in SketchUp 2024 (v0.9) · not in the current tool list"]);
  await context.close();
});

test("updates: check again, one row's update, update all", async () => {
  const installed = [
    { id: "kelvora_align", name: "Kelvora Align", version: "1.2.0", in_catalog: true,
      installed: [{ year: 2024, state: "installed", version: "1.2.0" },
                  { year: 2025, state: "installed", version: "1.2.0" }] },
    { id: 7, name: "Kelvora Stairs", version: "2.0.1", in_catalog: true,
      installed: [{ year: 2024, state: "installed", version: "2.0.1" }] },
  ];
  const { page, context } = await openPage({ installed });
  const updateAll = page.locator("#tools-update-all");
  await page.getByRole("checkbox", { name: "Kelvora Align" }).waitFor();
  assert.equal(await updateAll.isVisible(), false);
  // The maker publishes new versions; "Check for updates" finds them without a restart.
  await page.evaluate(() => {
    window.__config.tools = window.__config.tools.map((t) =>
      (t.id === "kelvora_align" ? { ...t, version: "1.3.0" } : t.id === 7 ? { ...t, version: "2.1.0" } : t));
  });
  await page.getByRole("checkbox", { name: "Kelvora Materials" }).check();
  await page.getByRole("button", { name: "Check for updates" }).click();
  await page.getByRole("button", { name: "Update all (2)" }).waitFor();
  assert.equal(await calls(page, "reload_tools_list").then((c) => c.length), 1);
  // One row's update acts on that row alone: the choice of tools stays as it was.
  await page.getByRole("button", { name: "Update in 2024: Kelvora Stairs" }).click();
  assert.deepEqual(await calls(page, "run_installation_from_js"),
                   [["run_installation_from_js", [2024], [7]]]);
  await page.evaluate(() => {
    update_progress({ phase: "end", ending: "complete", count: 1, succeeded: 1 });
    reset_gui_after_complete("Installation Complete", "Successfully installed 1 tool(s).");
  });
  // An update is said as one, with what changed where.
  const updated = page.getByRole("dialog", { name: "Update Complete" });
  assert.equal(await updated.locator("#result-message").textContent(),
               "Updated Kelvora Stairs in SketchUp 2024.");
  assert.equal(await updated.getByText("Restart SketchUp to load the updated tools.").isVisible(),
               true);
  await page.getByRole("button", { name: "OK" }).click();
  assert.equal(await page.getByRole("checkbox", { name: "Kelvora Materials" }).isChecked(), true);
  assert.equal(await page.getByRole("checkbox", { name: "Kelvora Stairs" }).isChecked(), false);
  // Update all: one batch for each set of versions, one after the other, one dialog.
  await updateAll.click();
  await page.evaluate(() => {
    update_progress({ phase: "done", tool: "Kelvora Align", id: "kelvora_align", ok: true });
    update_progress({ phase: "end", ending: "complete", count: 1, succeeded: 1 });
    reset_gui_after_complete("Installation Complete", "Successfully installed 1 tool(s).");
  });
  assert.equal(await page.getByRole("dialog").isVisible(), false);
  await page.evaluate(() => {
    update_progress({ phase: "done", tool: "Kelvora Stairs", id: 7, ok: false, error: "x" });
    update_progress({ phase: "end", ending: "warning", count: 1, succeeded: 0 });
    reset_gui_after_complete("Installation Warning", "Finished with errors.");
  });
  assert.deepEqual((await calls(page, "run_installation_from_js")).slice(1),
                   [["run_installation_from_js", [2024, 2025], ["kelvora_align"]],
                    ["run_installation_from_js", [2024], [7]]]);
  const dialog = page.getByRole("dialog", { name: "Update Warning" });
  assert.equal(await dialog.locator("#result-message").textContent(), "Updated 1 of 2 tools.");
  await context.close();
});

test("failing queries and the website link", async () => {
  const empty = await openPage({ tools: [] });
  assert.equal(await empty.page.getByText("The tool list holds no tools.").isVisible(), true);
  await empty.context.close();

  const failing = await openPage({ failing: ["get_available_tools", "get_available_versions"] });
  assert.equal(await failing.page.getByText(/tool list could not be shown.*failed in the program/)
    .isVisible(), true);
  assert.equal(await failing.page.getByText(/SketchUp versions could not be read/).isVisible(), true);
  assert.equal(await failing.page.locator("#install-button").isDisabled(), true);
  await expectAccessible(failing.page, "queries failed");
  await failing.context.close();

  const { page, context } = await openPage();
  await page.getByRole("link", { name: /kelvora\.example/ }).click();
  assert.deepEqual(await calls(page, "open_external_link"),
                   [["open_external_link", "https://www.kelvora.example/"]]);
  assert.equal(page.url().startsWith("file:"), true);
  await page.getByRole("button", { name: "Open log folder" }).click();
  assert.equal((await calls(page, "open_log_folder")).length, 1);
  await context.close();
});

test("a long tool list gets a filter; select all and none", async () => {
  const many = Array.from({ length: 12 }, (_, i) => ({ id: "t" + i, name: "Tool " + i,
                                                      version: "1", is_free: false }));
  const { page, context } = await openPage({ tools: many });
  const filter = page.getByRole("searchbox", { name: "Filter tools" });
  await filter.fill("tool 1");
  // Only the matching rows are shown, and "Select all" says it acts on them.
  assert.deepEqual(await page.locator("#tool-list .choice:visible label").allTextContents(),
                   ["Tool 1", "Tool 10", "Tool 11"]);
  await page.getByRole("button", { name: "Select all 3 shown" }).click();
  await filter.fill("tool 11");
  assert.equal(await page.locator("#tool-list .choice:visible").count(), 1);
  await page.getByRole("button", { name: "Select the 1 shown" }).waitFor();
  await filter.fill("");
  assert.equal(await page.locator("#tool-list .choice:visible").count(), 12);
  await page.getByRole("button", { name: "Select all", exact: true }).waitFor();
  const checked = await page.locator("#tool-list input:checked").count();
  assert.equal(checked, 3);  // Tool 1, Tool 10, Tool 11
  await page.getByRole("button", { name: "Select none" }).click();
  assert.equal(await page.locator("#tool-list input:checked").count(), 0);
  await context.close();
});

const INSTALLED = [
  { id: "kelvora_align", name: "Kelvora Align", version: "1.2.0", in_catalog: true,
    installed: [{ year: 2024, state: "installed", version: "1.2.0" },
                { year: 2025, state: "installed", version: "1.2.0" }] },
  { id: 7, name: "Kelvora Stairs", version: "2.0.1", in_catalog: true,
    installed: [{ year: 2024, state: "installed", version: "2.0.0" },
                { year: 2025, state: "partial", version: "2.0.0" }] },
  { id: "kelvora_materials", name: "Kelvora Materials", version: "3.1.0", in_catalog: true,
    installed: [] },
  { id: "retired", name: "Kelvora Retired", version: null, in_catalog: false,
    installed: [{ year: 2024, state: "installed", version: "0.9" }] },
];

test("installed, partly installed and update available; the button says what will happen", async () => {
  const { page, context } = await openPage({ installed: INSTALLED });
  const align = page.locator(".tool", { has: page.getByRole("checkbox", { name: "Kelvora Align" }) });
  const stairs = page.locator(".tool", { has: page.getByRole("checkbox", { name: "Kelvora Stairs" }) });
  assert.match(await align.locator(".state").textContent(), /Installed in 2024: v1\.2\.0 · 2025: v1\.2\.0/);
  assert.equal(await align.getByText("Update available").count(), 0);
  assert.match(await stairs.locator(".state").textContent(), /Installed in 2024: v2\.0\.0/);
  assert.equal(await stairs.getByRole("button", { name: "Update in 2024: Kelvora Stairs" }).isVisible(),
               true);
  assert.equal(await stairs.getByText("Update available").isVisible(), true);
  assert.equal(await stairs.getByText("Partly installed in 2025").isVisible(), true);
  // The state is the checkbox's description, never part of its name.
  const box = page.getByRole("checkbox", { name: "Kelvora Stairs", exact: true });
  assert.equal(await box.count(), 1);
  assert.match(await box.evaluate((el) => el.getAttribute("aria-describedby")), /\S/);
  // A tool the catalog lists no more still shows where it is installed.
  assert.match(await page.locator("#tool-list").textContent(),
               /Kelvora Retired.*Installed in SketchUp 2024 \(v0\.9\)/);

  await expectAccessible(page, "installed state");

  // One click repairs a partial installation: the tool again where it is partial.
  await stairs.getByRole("button", { name: "Repair Kelvora Stairs" }).click();
  assert.deepEqual(await calls(page, "run_installation_from_js"),
                   [["run_installation_from_js", [2025], [7]]]);
  await page.screenshot({ path: path.join(ARTIFACTS, "page-installed-state.png") });
  await context.close();
});

test("a kept version is offered to roll back to, asked about first, and run as a batch", async () => {
  const kept = `${new Date().getFullYear()}-12-17T10:20:00Z`;
  const installed = [{ id: "kelvora_align", name: "Kelvora Align", installed: [
    { year: 2024, state: "installed", version: "1.2.0",
      previous: { version: "1.1.0", kept, bytes: 1200000 } },
    // Rolled back from the list's version: held there, with the newer one kept in turn.
    { year: 2025, state: "installed", version: "1.1.0", held_from: "1.2.0",
      previous: { version: "1.2.0", kept, bytes: 1300000 } }] }];
  const { page, context } = await openPage({ installed });
  const align = page.locator(".tool", { has: page.getByRole("checkbox", { name: "Kelvora Align" }) });
  const offer = align.getByRole("button", { name: "Roll back to 1.1.0 in 2024: Kelvora Align" });
  await offer.waitFor();
  assert.equal(await offer.getAttribute("title"), "Kept from the update of 17 December");
  assert.equal(await align.getByRole("button", { name: "Roll back to 1.2.0 in 2025: Kelvora Align" })
    .isVisible(), true);
  // The version held back is no update, and the row says why.
  assert.equal(await align.getByText("Rolled back from 1.2.0 in 2025").isVisible(), true);
  assert.equal(await align.getByText("Update available").count(), 0);
  assert.equal(await page.locator("#tools-update-all").isVisible(), false);
  // What the kept versions take, where the page says where it looks.
  await page.locator("#versions-where summary").click();
  assert.match(await page.locator("#versions-kept-text").textContent(),
               /^The versions kept to roll back to take 2\.5 MB, in the folder \.kelvora-kept/);
  await expectAccessible(page, "a version kept to roll back to");
  await page.screenshot({ path: path.join(ARTIFACTS, "page-rollback-offer.png") });

  // From the keyboard: the question first, and nothing runs until it is answered.
  await offer.focus();
  await page.keyboard.press("Enter");
  const question = page.getByRole("dialog", { name: "Roll back Kelvora Align?" });
  assert.equal(await question.isVisible(), true);
  assert.equal(await page.locator("#confirm-message").textContent(),
               "Kelvora Align in SketchUp 2024 goes back to version 1.1.0, kept from the update " +
               "of 17 December. Restart SketchUp to load it. The shared data package stays as it is.");
  await page.screenshot({ path: path.join(ARTIFACTS, "page-rollback-question.png") });
  assert.deepEqual(await calls(page, "run_rollback_from_js"), []);
  await question.getByRole("button", { name: "Roll back" }).click();
  assert.deepEqual(await calls(page, "run_rollback_from_js"),
                   [["run_rollback_from_js", [2024], ["kelvora_align"]]]);
  assert.equal(await page.locator("#busy").isVisible(), true);
  await page.evaluate(() => {
    update_progress({ phase: "rollback", tool: "Kelvora Align", id: "kelvora_align", index: 1,
                      count: 1 });
  });
  assert.equal(await page.locator("#busy-text").textContent(), "Rolling back Kelvora Align (1 of 1)");
  await page.evaluate(() => {
    add_log_entry("\u2705 Rolled back Kelvora Align in SketchUp 2024 to version 1.1.0.", "success");
    update_progress({ phase: "done", tool: "Kelvora Align", id: "kelvora_align", ok: true });
    update_progress({ phase: "end", ending: "complete", count: 1, succeeded: 1 });
    reset_gui_after_complete("Rollback Complete", "Successfully rolled back 1 tool(s).");
  });
  const dialog = page.getByRole("dialog", { name: "Rollback Complete" });
  assert.equal(await dialog.getByText("Successfully rolled back 1 tool.").isVisible(), true);
  assert.equal(await dialog.getByText("Restart SketchUp to load the rolled-back tools.").isVisible(),
               true);
  await page.screenshot({ path: path.join(ARTIFACTS, "page-rollback-done.png") });
  await page.keyboard.press("Enter");

  // A failed rollback says what each version kept.
  await page.evaluate(() => { window.__config.installed[0].installed[0].previous = {
    version: "1.1.0", kept: window.__config.installed[0].installed[0].previous.kept, bytes: 1 }; });
  await page.getByRole("button", { name: "Roll back to 1.1.0 in 2024: Kelvora Align" }).click();
  await page.getByRole("dialog", { name: "Roll back Kelvora Align?" })
    .getByRole("button", { name: "Roll back" }).click();
  await page.evaluate(() => {
    update_progress({ phase: "done", tool: "Kelvora Align", id: "kelvora_align", ok: false,
                      error: "\u274c ROLLBACK ERROR (2024) kelvora_align.rb: held open" });
    update_progress({ phase: "end", ending: "warning", count: 1, succeeded: 0 });
    reset_gui_after_complete("Rollback Warning", "Finished with errors.");
  });
  const failed = page.getByRole("dialog", { name: "Rollback Failed" });
  await failed.getByText("Kelvora Align could not be rolled back; SketchUp 2024 keeps version 1.2.0.")
    .waitFor();
  await context.close();
});

test("the main button and its summary follow what each chosen tool and version will undergo",
     async () => {
  // Align is current in both versions, Stairs old in 2024 and partial in 2025, Materials current
  // in 2025 and absent from 2024.
  const installed = INSTALLED.slice(0, 2).concat([
    { ...INSTALLED[2], installed: [{ year: 2025, state: "installed", version: "3.1.0" }] }]);
  const { page, context } = await openPage({ installed });
  const cases = [
    [["Kelvora Materials"], [2024], "Install", "Install Kelvora Materials in SketchUp 2024"],
    [["Kelvora Materials"], [2024, 2025], "Install",
     "Install Kelvora Materials in SketchUp 2024 · left out, already current: Kelvora Materials " +
     "in 2025"],
    [["Kelvora Align"], [2024, 2025], "Reinstall", "Reinstall Kelvora Align in SketchUp 2024 and 2025"],
    [["Kelvora Stairs"], [2024], "Update", "Update Kelvora Stairs in SketchUp 2024"],
    [["Kelvora Stairs"], [2025], "Repair", "Repair Kelvora Stairs in SketchUp 2025"],
    [["Kelvora Stairs"], [2024, 2025], "Update / Repair",
     "Update Kelvora Stairs in 2024 · Repair Kelvora Stairs in 2025"],
    [["Kelvora Align", "Kelvora Stairs"], [2024], "Update",
     "Update Kelvora Stairs in SketchUp 2024 · left out, already current: Kelvora Align in 2024"],
    [["Kelvora Stairs", "Kelvora Materials"], [2024, 2025], "Install / Update / Repair",
     "Install Kelvora Materials in 2024 · Update Kelvora Stairs in 2024 · Repair Kelvora Stairs " +
     "in 2025 · left out, already current: Kelvora Materials in 2025"],
  ];
  for (const [tools, years, label, summary] of cases) {
    for (const name of ["Kelvora Align", "Kelvora Stairs", "Kelvora Materials"]) {
      await page.getByRole("checkbox", { name, exact: true }).setChecked(tools.includes(name));
    }
    for (const year of [2024, 2025]) {
      await page.getByRole("checkbox", { name: "SketchUp " + year }).setChecked(years.includes(year));
    }
    assert.deepEqual([await page.locator("#install-button").textContent(),
                      await page.locator("#selection-summary").textContent()],
                     [label, summary], tools.join(", ") + " in " + years.join(", "));
  }
  // The last choice runs each tool only where it changes: one batch per set of versions.
  await page.locator("#install-button").click();
  await page.evaluate(() => {
    update_progress({ phase: "done", tool: "Kelvora Stairs", id: 7, ok: true, error: "" });
    update_progress({ phase: "end", ending: "complete", count: 1, succeeded: 1 });
    reset_gui_after_complete("Installation Complete", "Installed 1 of 1 tool(s).");
    update_progress({ phase: "done", tool: "Kelvora Materials", id: "kelvora_materials", ok: true,
                      error: "" });
    update_progress({ phase: "end", ending: "complete", count: 1, succeeded: 1 });
    reset_gui_after_complete("Installation Complete", "Installed 1 of 1 tool(s).");
  });
  assert.deepEqual(await calls(page, "run_installation_from_js"),
                   [["run_installation_from_js", [2024, 2025], [7]],
                    ["run_installation_from_js", [2024], ["kelvora_materials"]]]);
  // What was done to which tool, where; and every tool of the choice is unticked, the one left
  // out as current too, with a summary that says what to do next.
  assert.equal(await page.locator("#result-message").textContent(),
               "Installed Kelvora Materials in 2024 · Updated Kelvora Stairs in 2024 · Repaired " +
               "Kelvora Stairs in 2025.");
  await page.locator("#result-ok").click();
  assert.deepEqual(await page.locator("#tool-list input:checked").count(), 0);
  assert.equal(await page.locator("#selection-summary").textContent(), "Choose a tool.");
  await context.close();
});

test("descriptions as text, and Free only where the list holds both kinds", async () => {
  const tools = TOOLS.map((t, i) => (i === 0 ? { ...t, description: "Aligns <b>faces</b> to a plane." } : t));
  const { page, context } = await openPage({ tools });
  const align = page.locator(".tool", { has: page.getByRole("checkbox", { name: "Kelvora Align" }) });
  assert.equal(await align.locator(".description").textContent(), "Aligns <b>faces</b> to a plane.");
  assert.match(await page.getByRole("checkbox", { name: "Kelvora Align" })
                 .getAttribute("aria-describedby"), /\S+ \S+/);
  assert.equal(await page.locator(".tag.free").count(), 1);
  assert.equal(await align.locator(".tag.free").getAttribute("title"),
               "Free to use: this tool needs no licence.");
  await page.evaluate(() => { window.__config.tools = window.__config.tools.map((t) => ({ ...t, is_free: true })); });
  await page.getByRole("button", { name: "Check for updates" }).click();
  await page.getByText(/checked \d\d:\d\d/).waitFor();
  assert.equal(await page.locator(".tag.free").count(), 0);
  await context.close();
});

test("what the list says of a tool: release notes, sizes, supported versions, details, a newer manager",
     async () => {
  const tools = [
    { ...TOOLS[0], size: 1500000, sketchup: { min: 2025 }, homepage: "https://kelvora.example/align",
      description: "Aligns faces." },
    { ...TOOLS[1], size: 12700000, release_notes: "Faster stairs.\n<b>Landings</b> snap.",
      homepage: "javascript:alert(1)" },
    TOOLS[2],
  ];
  const status = { ...LOADED, manager_update: { version: "3.1.0", url: "https://kelvora.example/m" },
                   dropped: ["\u26a0\ufe0f The tool list's \"size\" for Kelvora Materials is left " +
                             "out: it is not a whole number of bytes up to 2 GiB."] };
  const { page, context } = await openPage({ tools, installed: INSTALLED, status });
  const row = (name) => page.locator(".tool", { has: page.getByRole("checkbox", { name }) });
  // Each member shows where the list gives it, as text.
  assert.equal(await row("Kelvora Align").locator(".size").textContent(), "1.5 MB download");
  assert.equal(await row("Kelvora Stairs").locator(".size").textContent(), "12.7 MB download");
  assert.equal(await row("Kelvora Materials").locator(".size").count(), 0);
  assert.equal(await row("Kelvora Align").locator(".tag.missing").textContent(),
               "Needs SketchUp 2025 or later");
  // Release notes only where an update is available (Stairs in 2024), folded, opened by keyboard.
  assert.equal(await row("Kelvora Align").locator(".notes").count(), 0);
  const notes = row("Kelvora Stairs").locator("details.notes");
  assert.equal(await notes.locator("summary").textContent(), "What's new in 2.0.1");
  assert.equal(await notes.evaluate((el) => el.open), false);
  await notes.locator("summary").focus();
  await page.keyboard.press("Enter");
  assert.equal(await notes.evaluate((el) => el.open), true);
  assert.equal(await notes.locator(".notes-text").textContent(), "Faster stairs.\n<b>Landings</b> snap.");
  assert.equal(await notes.locator("b").count(), 0);
  // A version the tool does not support is left out of the batch, and the summary says so; the
  // total download is said when every size is known.
  for (const [name, on] of [["Kelvora Align", true], ["Kelvora Stairs", true], ["Kelvora Materials", false]]) {
    await page.getByRole("checkbox", { name, exact: true }).setChecked(on);
  }
  await page.getByRole("checkbox", { name: "SketchUp 2024" }).setChecked(true);
  await page.getByRole("checkbox", { name: "SketchUp 2025" }).setChecked(false);
  assert.equal(await page.locator("#selection-summary").textContent(),
               "Update Kelvora Stairs in SketchUp 2024 · left out, not supported: Kelvora Align in " +
               "2024 (needs SketchUp 2025 or later) · 12.7 MB to download");
  await page.getByRole("checkbox", { name: "Kelvora Stairs", exact: true }).setChecked(false);
  assert.equal(await page.locator("#install-button").isDisabled(), true);
  assert.equal(await page.locator("#selection-summary").textContent(),
               "Not supported in the chosen versions: Kelvora Align in 2024 (needs SketchUp 2025 or later)");
  await page.getByRole("checkbox", { name: "Kelvora Stairs", exact: true }).setChecked(true);
  await page.locator("#install-button").click();
  assert.deepEqual(await calls(page, "run_installation_from_js"),
                   [["run_installation_from_js", [2024], [7]]]);
  await page.evaluate(() => {
    update_progress({ phase: "end", ending: "complete", count: 1, succeeded: 1 });
    reset_gui_after_complete("Installation Complete", "Installed 1 of 1 tool(s).");
  });
  await page.locator("#result-ok").click();
  // The newer manager in one line, its link to the browser; the member left out in the log.
  assert.equal(await page.locator("#manager-update-text").textContent(),
               "Kelvora Tools Manager 3.1.0 is available");
  await page.locator("#manager-update-link").click();
  assert.deepEqual((await calls(page, "open_external_link")).at(-1),
                   ["open_external_link", "https://kelvora.example/m"]);
  assert.match(await page.locator("#log").textContent(), /"size" for Kelvora Materials is left out/);
  // The details by keyboard: what the list says, what each version holds; Escape closes them and
  // the focus goes back.
  const details = row("Kelvora Align").getByRole("button", { name: "Details of Kelvora Align" });
  await details.focus();
  await page.keyboard.press("Enter");
  const dialog = page.getByRole("dialog", { name: "Kelvora Align" });
  await dialog.waitFor();
  assert.deepEqual(await dialog.locator("#details-facts").evaluate((el) =>
    Array.from(el.children).map((c) => c.textContent)),
    ["Version", "v1.2.0", "Download size", "1.5 MB", "SketchUp versions", "SketchUp 2025 or later",
     "Licence", "Free", "SketchUp 2024", "v1.2.0", "SketchUp 2025", "v1.2.0"]);
  assert.equal(await dialog.locator("#details-description").textContent(), "Aligns faces.");
  assert.equal(await page.locator("#details-homepage").textContent(), "More about Kelvora Align");
  await expectAccessible(page, "tool details");
  await page.screenshot({ path: path.join(ARTIFACTS, "page-tool-details.png") });
  await page.locator("#details-homepage").click();
  assert.deepEqual((await calls(page, "open_external_link")).at(-1),
                   ["open_external_link", "https://kelvora.example/align"]);
  await page.keyboard.press("Escape");
  assert.equal(await page.locator("#details-dialog").evaluate((el) => el.open), false);
  assert.equal(await details.evaluate((el) => el === document.activeElement), true);
  // A homepage that is not https:// is never offered.
  await row("Kelvora Stairs").getByRole("button", { name: "Details of Kelvora Stairs" }).click();
  assert.equal(await page.locator("#details-homepage").isVisible(), false);
  assert.equal(await page.locator("#details-notes").textContent(), "Faster stairs.\n<b>Landings</b> snap.");
  await page.keyboard.press("Escape");
  await notes.locator("summary").click();
  await page.screenshot({ path: path.join(ARTIFACTS, "page-release-notes.png") });
  await context.close();
});

// The headings, buttons, summaries and labels in sight whose text is cut or runs out of its box.
const cutOff = (page) => page.evaluate(() => Array.from(document.querySelectorAll(
  "h1, h2, button, summary, label")).filter((el) => el.checkVisibility() &&
  (el.scrollWidth > el.clientWidth + 1 || el.scrollHeight > el.clientHeight + 1))
  .map((el) => (el.id || el.className || el.tagName) + ": " + el.textContent));

// Every text the page takes from its message files, under the pseudo-language (accented, about
// 40 % longer): none is left in English, and none is cut or overflows its box.
test("the pseudo-language: the page's words from the message files, none cut off", async () => {
  for (const viewport of [{ width: 1024, height: 600 }, { width: 1366, height: 768 }]) {
    const { page, context } = await openPage({
      viewport, installed: INSTALLED,
      language: { language: "x-pseudo", system: "en", languages: ["en"] } });
    await page.locator(".tool").first().waitFor();
    assert.equal(await page.evaluate(() => document.documentElement.lang), "en-XA");
    const english = await page.evaluate(() => {
      const words = Array.from(document.querySelectorAll("[data-words]"));
      return words.filter((el) => !/^\[.*·\]$/s.test(el.textContent))
        .map((el) => el.dataset.words + ": " + el.textContent);
    });
    assert.deepEqual(english, [], "texts not taken from the message files");
    // Nor any text the page shows: every visible text is the pseudo-language's, but for the
    // catalog's (names, versions), the product's name and the log's lines.
    const untranslated = await page.evaluate(() => {
      const shown = [];
      const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        const el = node.parentElement;
        const text = node.textContent.trim();
        if (!text || !/[A-Za-z]/.test(text) || !el.checkVisibility() ||
            el.closest("#log, h1, .tool label, .tool .name, .version-cell, .description")) continue;
        if (!text.includes("[")) shown.push(text);
      }
      return shown;
    });
    assert.deepEqual(untranslated, [], "visible text not in the pseudo-language");
    // Texts the page makes as it goes, too: a version's state, a row's button, a heading.
    const body = await page.locator("body").textContent();
    for (const text of ["[Îñšţåļļéð ·", "[Ðéţåîļš ·", "[ŠķéţçĥÛþ ṽéŕšîöñš ·"]) {
      assert.ok(body.includes(text), text);
    }
    // No heading or button cuts its text or runs out of its box.
    assert.deepEqual(await cutOff(page), [], "cut at " + viewport.width + "x" + viewport.height);
    await page.screenshot({ path: path.join(ARTIFACTS, `page-pseudo-${viewport.width}x${viewport.height}.png`) });
    await context.close();
  }
});

// A language the page has: its words, its numbers, its lang attribute, and the choice offered and
// kept; a language being added is not spoken until it is ready.
test("a language: its words and numbers, the choice kept; one not ready stays English", async () => {
  const tools = [{ ...TOOLS[0], size: 3400000 }, TOOLS[1], TOOLS[2]];
  const { page, context } = await openPage({
    tools, installed: INSTALLED,
    language: { language: "de", system: "de", languages: ["en", "de", "fr"] } });
  await page.locator(".tool").first().waitFor();
  assert.equal(await page.evaluate(() => document.documentElement.lang), "de");
  assert.equal(await page.locator("#versions-title").textContent(), "SketchUp-Versionen");
  assert.equal(await page.locator("#versions-count").textContent(), "2 installiert");
  assert.equal(await page.locator("#uninstall-button").textContent(), "Deinstallieren");
  assert.equal(await page.locator(".tool .size").first().textContent(), "3,4 MB Download");
  assert.equal(await page.locator("#tools-filter").getAttribute("aria-label"), "Tools filtern");
  assert.deepEqual(await page.locator("#language-select option").allTextContents(),
                   ["Wie das System (Deutsch)", "English", "Deutsch", "Français"]);
  // A plan in German, with German lists.
  await page.getByRole("checkbox", { name: "Kelvora Materials", exact: true }).setChecked(true);
  await page.getByRole("checkbox", { name: "SketchUp 2024" }).setChecked(true);
  await page.getByRole("checkbox", { name: "SketchUp 2025" }).setChecked(true);
  assert.equal(await page.locator("#selection-summary").textContent(),
               "Kelvora Materials in SketchUp 2024 und 2025 installieren");
  // The user's choice goes to the program, which keeps it; the page speaks it at once.
  await page.locator("#language-select").selectOption("en");
  assert.deepEqual((await calls(page, "set_language")).at(-1), ["set_language", "en"]);
  assert.equal(await page.locator("#versions-title").textContent(), "SketchUp versions");
  assert.equal(await page.locator("#versions-count").textContent(), "2 installed");
  assert.equal(await page.locator("#selection-summary").textContent(),
               "Install Kelvora Materials in SketchUp 2024 and 2025");
  await page.locator("#language-select").selectOption("");
  assert.equal(await page.evaluate(() => document.documentElement.lang), "de");
  // A language not ready is not spoken: English.
  await page.evaluate(() => {
    READY_LANGUAGES.splice(READY_LANGUAGES.indexOf("fr"), 1);
    showLanguage({ language: "fr", system: "fr", languages: ["en", "fr"] });
  });
  assert.equal(await page.evaluate(() => document.documentElement.lang), "en");
  assert.equal(await page.locator("#language-choice").isVisible(), false);
  await context.close();
});

// The log and every closing dialog in the page's language, from the events the program sends
// beside its English words; "Copy log" gives the English lines, as the log file has them.
test("German and Japanese: the log and every closing dialog; Copy log in English", async () => {
  const refused = { event: "DownloadRefused", file: "a.rbz", status: 404 };
  const shown = { de: "\u274c DOWNLOAD-FEHLER a.rbz: HTTP-Fehler 404",
                  ja: "\u274c ダウンロード エラー a.rbz: HTTP エラー 404" };
  for (const language of ["de", "ja"]) {
    const { page, context } = await openPage({
      installed: INSTALLED, language: { language, system: language, languages: ["en", language] } });
    await page.locator(".tool").first().waitFor();
    await page.evaluate((refused) => {
      add_log_entry("\n--- Starting Installation Process ---", "info",
                    { event: "BatchStarted", kind: "installation" });
      add_log_entry("\u274c DOWNLOAD ERROR a.rbz: HTTP Error 404", "error", refused);
      add_log_entry("a line of the program's own", "info");
    }, refused);
    const entries = page.locator("#log .entry");
    assert.equal(await entries.nth(1).textContent(), shown[language]);
    assert.notEqual(await entries.nth(0).textContent(), "\n--- Starting Installation Process ---");
    assert.equal(await entries.nth(2).textContent(), "a line of the program's own");
    // Copied, the log is the program's English.
    await page.evaluate(() => {
      document.execCommand = () => {
        window.__copied = document.querySelector("textarea").value;
        return true;
      };
    });
    await page.locator("#copy-log").click();
    assert.equal(await page.evaluate(() => window.__copied),
                 "\n--- Starting Installation Process ---\n" +
                 "\u274c DOWNLOAD ERROR a.rbz: HTTP Error 404\na line of the program's own");

    // Each ending: the title and the message in the language, never the English passed.
    const align = { tool: "Kelvora Align", id: "kelvora_align" };
    const stairs = { tool: "Kelvora Stairs", id: 7 };
    const endings = [
      ["complete", [{ ...align, ok: true }], 1, 1, "complete", ["result.success.install", 1]],
      ["warning", [{ ...align, ok: true }, { ...stairs, ok: false, error: "x" }], 1, 2, "warning",
       ["result.partial.install", 2, 1]],
      ["warning", [{ ...stairs, ok: false, error: "x" }], 0, 1, "failed",
       ["result.partial.install", 1, 0]],
      ["cancelled", [], 0, 1, "cancelled", ["result.cancelledNone.installation"]],
      ["no_catalog", [], 0, 0, "error", ["result.noCatalog"]],
      ["busy", [], 0, 0, "error", ["result.busy"]],
      ["critical_error", [], 0, 1, "error", ["result.critical"]],
    ];
    for (const [ending, results, succeeded, total, outcome, [key, count, done]] of endings) {
      const words = await page.evaluate(({ ending, results, succeeded, total, outcome, key, count,
                                           done }) => {
        start("run_installation_from_js", [state.tools[0]], [2024]);
        for (const r of results) update_progress({ phase: "done", ...r });
        reset_gui_after_complete("English title", "English message", {
          event: "BatchEnded", kind: "installation", ending, succeeded, total, nothing: 0 });
        return { title: say("result.title.installation." + outcome),
                 message: say(key, { count, succeeded: done }) };
      }, { ending, results, succeeded, total, outcome, key, count, done });
      const dialog = page.getByRole("dialog");
      assert.equal(await dialog.locator("#result-title").textContent(), words.title, ending);
      assert.equal(await dialog.locator("#result-message").textContent(), words.message, ending);
      assert.equal(await page.evaluate((key) => MESSAGES.en[key] !== undefined &&
        say(key) !== sayIn("en", key, {}), "result.title.installation." + outcome), true);
      await page.locator("#result-ok").click();
    }
    // Spoken in English again, the log is the program's English lines.
    await page.locator("#language-select").selectOption("en");
    assert.equal(await entries.nth(1).textContent(), "\u274c DOWNLOAD ERROR a.rbz: HTTP Error 404");
    await context.close();
  }
});

// Each language on a small screen: an update available, then its closing dialog; no heading or
// button cut or out of its box. The screenshots are the README's gallery of languages.
test("every language at 1024 by 600: an update available and its closing dialog", async () => {
  const languages = ["en", "de", "fr", "es", "it", "pt-BR", "ja", "ko", "zh-Hans"];
  const tools = TOOLS.map((t) => (t.id === 7 ? { ...t, size: 12700000,
    release_notes: "Landings snap to the nearest floor." } : t));
  for (const language of languages) {
    const { page, context } = await openPage({
      tools, installed: INSTALLED, viewport: { width: 1024, height: 600 },
      language: { language, system: language, languages } });
    await page.locator(".tool").first().waitFor();
    assert.equal(await page.evaluate(() => document.documentElement.lang), language);
    assert.deepEqual(await cutOff(page), [], language + ": cut");
    await page.screenshot({ path: path.join(ARTIFACTS, `page-language-${language}.png`) });
    // The row's update, to its end.
    await page.locator(".tool button.small").filter({ hasText: "2024" }).first().click();
    await page.evaluate(() => {
      update_progress({ phase: "done", tool: "Kelvora Stairs", id: 7, ok: true, error: "" });
      update_progress({ phase: "end", ending: "complete", count: 1, succeeded: 1 });
      reset_gui_after_complete("Installation Complete", "Installed 1 of 1 tool(s).");
    });
    await page.locator("#result-dialog").waitFor();
    assert.deepEqual(await cutOff(page), [], language + ": cut in the dialog");
    await page.screenshot({ path: path.join(ARTIFACTS, `page-language-${language}-done.png`) });
    await context.close();
  }
});

test("loading, a failed load with its reason, and Retry", async () => {
  const reason = "ERROR: Failed to download tool list JSON: Could not connect to server";
  const { page, context } = await openPage({ deferTools: true, installed: INSTALLED.slice(3),
                                             status: { state: "failed", message: reason } });
  assert.equal(await page.getByText("Loading the tool list…").isVisible(), true);
  await expectAccessible(page, "loading");
  await page.evaluate(() => window.__resolveTools([]));
  const notice = page.getByRole("alert").filter({ hasText: "No tools could be loaded" });
  await notice.waitFor();
  assert.match(await notice.textContent(), /Could not connect to server/);
  // Without a catalog, the tools the record knows still show.
  assert.match(await page.locator("#tool-list").textContent(), /Kelvora Retired/);
  await expectAccessible(page, "load failed");
  await page.screenshot({ path: path.join(ARTIFACTS, "page-load-failed.png") });

  await page.evaluate(() => { window.__config.tools = [
    { id: "kelvora_align", name: "Kelvora Align", version: "1.2.0", is_free: true }];
    window.__config.status = { state: "loaded", message: "Successfully loaded 1 tools from web." }; });
  await page.getByRole("button", { name: "Retry" }).click();
  await page.getByRole("checkbox", { name: "Kelvora Align" }).waitFor();
  assert.equal((await calls(page, "reload_tools_list")).length, 1);
  assert.equal(await page.getByText("No tools could be loaded").count(), 0);
  await context.close();
});

test("offline, a tool the record can name is removed; one it cannot is only shown", async () => {
  const installed = [
    { id: "kelvora_align", name: "Kelvora Align", version: null, in_catalog: false, removable: true,
      installed: [{ year: 2024, state: "installed", version: "1.2.0" },
                  { year: 2025, state: "partial", version: "1.2.0" }] },
    { id: "old", name: "Kelvora Old", version: null, in_catalog: false, removable: false,
      installed: [{ year: 2024, state: "installed", version: "0.1" }] },
  ];
  const { page, context } = await openPage({
    tools: [], installed,
    status: { state: "failed", message: "ERROR: Failed to download tool list JSON: timed out" } });
  const align = page.getByRole("checkbox", { name: "Kelvora Align" });
  await align.waitFor();
  assert.match(await page.locator(".tool", { has: align }).locator(".state").textContent(),
               /^Installed in SketchUp 2024 \(v1\.2\.0\), 2025 \(v1\.2\.0\) \(partly\) · not checked: the tool list could not be loaded$/);
  assert.equal(await page.getByRole("checkbox", { name: "Kelvora Old" }).count(), 0);
  assert.match(await page.locator("#tool-list").textContent(), /Kelvora Old/);
  await align.check();
  // It can be removed, not installed: nothing could be downloaded for it.
  assert.equal(await page.locator("#install-button").isDisabled(), true);
  await page.getByRole("button", { name: "Uninstall" }).click();
  assert.equal(await page.locator("#confirm-message").textContent(),
               "Remove Kelvora Align from SketchUp 2024, 2025? Its documents data will be " +
               "removed too once no version has it.");
  await expectAccessible(page, "offline removal");
  await page.locator("#confirm-uninstall").click();
  assert.deepEqual(await calls(page, "run_uninstallation_from_js"),
                   [["run_uninstallation_from_js", [2024, 2025], ["kelvora_align"]]]);
  await context.close();
});

test("a failed load says whose failure it was", async () => {
  const cases = [
    { status: { state: "failed", message: "ERROR: Failed to download tool list JSON: HTTP Error 404",
                http_status: 404 },
      advice: "The download server has no tool list for this version of Kelvora Tools Manager" },
    { status: { state: "failed", message: "ERROR: Failed to download tool list JSON: HTTP Error 503",
                http_status: 503 },
      advice: "The download server could not give the tool list (HTTP 503); try again later." },
    { status: { state: "failed", message: "ERROR: Failed to download tool list JSON: timed out" },
      advice: "Please check your internet connection." },
  ];
  for (const c of cases) {
    const { page, context } = await openPage({ tools: [], status: c.status });
    const notice = page.locator("#catalog-notice");
    await notice.waitFor();
    const text = await notice.textContent();
    assert.ok(text.includes(c.advice), text);
    assert.equal(text.includes("internet connection"), !c.status.http_status, text);
    await context.close();
  }
});

test("the maker's signatures in the header, and a refused tool list in the user's language",
     async () => {
  const verified = { ...LOADED, signing: { state: "verified", root_version: 1,
                                           expires: "2027-01-12T00:00:00Z" } };
  let { page, context } = await openPage({ status: verified });
  await page.locator(".tool").first().waitFor();
  assert.equal(await page.locator("#signing-state").textContent(), "Verified");
  assert.equal(await page.locator("#signing-state").getAttribute("title"),
               "Signed by Kelvora; the signatures hold until 12 January 2027.");
  await context.close();
  ({ page, context } = await openPage({
    status: { ...LOADED, signing: { state: "not_verified" } } }));
  await page.locator(".tool").first().waitFor();
  assert.equal(await page.locator("#signing-state").textContent(),
               "Not verified: this build has no signing key.");
  await context.close();
  // Refused: the notice says why in plain words, in English and in German.
  const refused = { state: "failed", message: "❌ The tool list could not be verified: …",
                    signing: { state: "refused", problem: "expired", role: "timestamp",
                               expired_on: "2026-12-17" } };
  for (const [language, words] of [
    [undefined, "The tool list could not be verified: its signature has expired (17 December " +
                "2026). Nothing was changed."],
    [{ language: "de", system: "de", languages: ["en", "de"] },
     "Die Tool-Liste konnte nicht geprüft werden: ihre Signatur ist abgelaufen (17. Dezember " +
     "2026). Es wurde nichts geändert."]]) {
    ({ page, context } = await openPage({ tools: [], status: refused, language }));
    const notice = page.locator("#catalog-notice p");
    await notice.waitFor();
    assert.equal(await notice.textContent(), words);
    assert.equal(await page.locator("#signing-state").getAttribute("class"), "refused");
    await context.close();
  }
});

test("progress of a download, and Cancel", async () => {
  const { page, context } = await openPage({ running: [2024] });
  await page.getByRole("checkbox", { name: "Kelvora Align" }).check();
  await page.locator("#install-button").click();
  // A chosen SketchUp that runs is named: the new tools load after a restart.
  await page.getByText("SketchUp 2024 is running: the tools load after SketchUp is restarted.").waitFor();
  await page.evaluate(() => {
    update_progress({ phase: "install", tool: "Kelvora Align", id: "kelvora_align", index: 1, count: 1 });
    update_progress({ phase: "download", tool: "Kelvora Align", id: "kelvora_align", index: 1,
                      count: 1, received: 25000000, total: 100000000 });
  });
  assert.equal(await page.locator("#progress-text").textContent(), "25.0 MB of 100.0 MB (25 %)");
  assert.equal(await page.locator("#progress").evaluate((el) => el.value / el.max), 0.25);
  assert.equal(await page.locator("#busy-text").textContent(), "Downloading Kelvora Align (1 of 1)");
  // A small download whose sizes round alike is said in bytes.
  await page.evaluate(() => update_progress({ phase: "download", tool: null, id: null, index: 0,
                                              count: 1, received: 300, total: 1000 }));
  assert.equal(await page.locator("#progress-text").textContent(), "300 of 1000 bytes (30 %)");
  await page.evaluate(() => update_progress({ phase: "download", tool: "Kelvora Align",
    id: "kelvora_align", index: 1, count: 1, received: 25000000, total: 100000000 }));
  // Half a second on: the speed and the time left.
  await page.waitForTimeout(600);
  await page.evaluate(() => update_progress({ phase: "download", tool: "Kelvora Align",
    id: "kelvora_align", index: 1, count: 1, received: 50000000, total: 100000000 }));
  assert.match(await page.locator("#progress-text").textContent(),
               /^50\.0 MB of 100\.0 MB \(50 %\) · [\d.]+ (KB|MB|GB)\/s · (\d+ min )?\d+ s left$/);
  // A retry says what it waits for, rather than a bar that sits still.
  await page.evaluate(() => update_progress({ phase: "retry", tool: "Kelvora Align",
    id: "kelvora_align", index: 1, count: 1, received: 50000000, total: 100000000, attempt: 3,
    attempts: 4, wait_ms: 2000 }));
  assert.equal(await page.locator("#progress-text").textContent(), "Retrying in 2 s (attempt 3 of 4)");
  await page.evaluate(() => update_progress({ phase: "download", tool: "Kelvora Align",
    id: "kelvora_align", index: 1, count: 1, received: 100000000, total: 100000000 }));
  assert.equal(await page.locator("#busy-text").textContent(), "Installing Kelvora Align (1 of 1)");
  await page.evaluate(() => update_progress({ phase: "download", tool: "Kelvora Align",
    id: "kelvora_align", index: 1, count: 1, received: 25000000, total: 100000000 }));
  await expectAccessible(page, "progress");
  await page.screenshot({ path: path.join(ARTIFACTS, "page-progress.png") });
  // From the batch's start to its end Cancel keeps its place and the bar its height, at every
  // width: a long text is cut, whole in its tooltip.
  for (const width of [1000, 760, 500]) {
    await page.setViewportSize({ width, height: 700 });
    const box = async () => [await page.locator("#cancel-button").boundingBox(),
                             (await page.locator("#actions").boundingBox()).height];
    await page.evaluate(() => update_progress({ phase: "install", tool: "Kelvora Align",
      id: "kelvora_align", index: 1, count: 1 }));
    const before = await box();
    await page.evaluate(() => update_progress({ phase: "download",
      tool: "Kelvora Align with a much longer name than any row would show", id: "kelvora_align",
      index: 1, count: 1, received: 25000000, total: 100000000 }));
    await page.waitForTimeout(600);
    await page.evaluate(() => update_progress({ phase: "download",
      tool: "Kelvora Align with a much longer name than any row would show", id: "kelvora_align",
      index: 1, count: 1, received: 50000000, total: 100000000 }));
    assert.deepEqual(await box(), before, "at " + width + " px");
    const text = page.locator("#progress-text");
    assert.equal(await text.getAttribute("title"), await text.textContent());
  }
  await page.setViewportSize({ width: 1000, height: 950 });

  const cancel = page.getByRole("button", { name: "Cancel" });
  await cancel.click();
  assert.equal((await calls(page, "cancel_batch")).length, 1);
  assert.equal(await page.locator("#cancel-button").textContent(), "Cancelling…");
  await page.evaluate(() => {
    update_progress({ phase: "end", ending: "cancelled", count: 1, succeeded: 0 });
    reset_gui_after_complete("Installation Cancelled",
                             "Cancelled. Installed 0 of 1 tool(s) before that.");
  });
  const dialog = page.getByRole("dialog", { name: "Installation Cancelled" });
  assert.equal(await dialog.locator("#result-message").textContent(),
               "You cancelled the installation. Nothing was changed: every version keeps the " +
               "files it had.");
  assert.equal(await dialog.getByText(/Restart SketchUp/).count(), 0);
  await expectAccessible(page, "cancelled");
  await page.screenshot({ path: path.join(ARTIFACTS, "page-cancelled.png") });
  // The running notice was for that batch: it goes with its dialog, or when dismissed.
  const running = page.getByText("SketchUp 2024 is running: the tools load after SketchUp is restarted.");
  await dialog.getByRole("button", { name: "OK" }).click();
  await running.waitFor({ state: "detached" });  // the dialog's close event comes as a task
  await page.getByRole("checkbox", { name: "Kelvora Align" }).check();
  await page.locator("#install-button").click();
  await running.waitFor();
  await page.getByRole("button", { name: "Dismiss: SketchUp 2024 is running" }).click();
  await running.waitFor({ state: "detached" });
  await context.close();
});

test("a warning says in words what failed and what each version kept; Details, Retry, select again", async () => {
  const installed = [
    { id: 7, name: "Kelvora Stairs", version: "2.0.1", in_catalog: true, removable: true,
      installed: [{ year: 2024, state: "installed", version: "2.0.0" },
                  { year: 2025, state: "installed", version: "2.0.0" }] },
  ];
  const { page, context } = await openPage({ installed });
  for (const name of ["Kelvora Align", "Kelvora Stairs", "Kelvora Materials"]) {
    await page.getByRole("checkbox", { name }).check();
  }
  await page.locator("#install-button").click();
  const transfer = "\u274c CRITICAL INSTALLATION ERROR for Kelvora Stairs: transfer closed with " +
    "13700000 bytes remaining to read";
  await page.evaluate((transfer) => {
    update_progress({ phase: "done", tool: "Kelvora Align", id: "kelvora_align", index: 1, count: 3,
                      ok: true, error: "" });
    // Tried four times: the last retry announced the fourth try.
    update_progress({ phase: "install", tool: "Kelvora Stairs", id: 7, index: 2, count: 3 });
    update_progress({ phase: "retry", tool: "Kelvora Stairs", id: 7, index: 2, count: 3,
                      received: 12300000, total: 26000000, attempt: 4, attempts: 4, wait_ms: 2000 });
    update_progress({ phase: "done", tool: "Kelvora Stairs", id: 7, index: 2, count: 3, ok: false,
                      error: transfer,
                      failure: { stage: "download", received: 12300000, total: 26000000 } });
    update_progress({ phase: "done", tool: "Kelvora Materials", id: "kelvora_materials", index: 3,
                      count: 3, ok: false,
                      error: "\u274c DOWNLOAD ERROR kelvora_materials.rbz: HTTP Error 503",
                      failure: { stage: "download", received: 0, total: 0, http_status: 503 } });
    update_progress({ phase: "end", ending: "warning", count: 3, succeeded: 1 });
    reset_gui_after_complete("Installation Warning",
      "Finished with errors. Installed 1 of 3 tool(s). Check the log for details.");
  }, transfer);
  const dialog = page.getByRole("dialog", { name: "Installation Warning" });
  assert.equal(await dialog.locator("#result-message").textContent(),
               "Finished with errors. Installed 1 of 3 tools. Check the log for details.");
  const failures = dialog.locator(".failure");
  await page.waitForFunction(() => document.querySelectorAll("#result-dialog .failure")[0]
    ?.textContent.startsWith("The download"));
  assert.deepEqual(await failures.allTextContents(), [
    "The download of Kelvora Stairs broke off after 12.3 MB; SketchUp 2024 and 2025 keep version 2.0.0.",
    "The server refused the download of Kelvora Materials (HTTP 503); nothing was installed.",
  ]);
  // The program's own words are one click away.
  const first = dialog.getByText(transfer);
  assert.equal(await first.isVisible(), false);
  await dialog.locator("summary").first().click();
  assert.equal(await first.isVisible(), true);
  assert.equal(await first.textContent(), transfer + " (after 4 attempts)");
  assert.equal(await dialog.getByText(/Restart SketchUp/).count(), 0);
  await expectAccessible(page, "warning dialog");
  await page.screenshot({ path: path.join(ARTIFACTS, "page-warning.png") });
  await dialog.getByRole("button", { name: "Select the failed tools again" }).click();
  assert.equal(await dialog.isVisible(), false);
  assert.deepEqual(await page.locator("#tool-list input:checked").evaluateAll(
    (els) => els.map((e) => e.labels[0].textContent)), ["Kelvora Stairs", "Kelvora Materials"]);
  // Focus is on the log, which ends with the batch's summary.
  await page.waitForFunction(() => document.activeElement?.id === "log");

  // Retry runs the failed tools again in the versions they were chosen for.
  await page.evaluate(() => { window.__calls = []; });
  await page.getByRole("checkbox", { name: "Kelvora Stairs" }).uncheck();
  await page.locator("#install-button").click();
  await page.evaluate(() => {
    update_progress({ phase: "done", tool: "Kelvora Materials", id: "kelvora_materials", index: 1,
                      count: 1, ok: false, error: "\u274c Something" });
    update_progress({ phase: "end", ending: "warning", count: 1, succeeded: 0 });
    reset_gui_after_complete("Installation Warning", "Finished with errors.");
  });
  // Nothing succeeded: a failure, not a warning.
  const failed = page.getByRole("dialog", { name: "Installation Failed" });
  assert.match(await failed.locator(".failure").first().textContent(),
               /^Kelvora Materials could not be installed/);
  await failed.getByRole("button", { name: "Retry" }).click();
  assert.deepEqual(await calls(page, "run_installation_from_js"),
                   [["run_installation_from_js", [2024, 2025], ["kelvora_materials"]],
                    ["run_installation_from_js", [2024, 2025], ["kelvora_materials"]]]);
  await page.evaluate(() => {
    update_progress({ phase: "end", ending: "complete", count: 1, succeeded: 1 });
    reset_gui_after_complete("Installation Complete", "Successfully installed 1 tool(s).");
  });
  await page.getByRole("dialog", { name: "Installation Complete" })
    .getByRole("button", { name: "OK" }).click();

  // An update that failed says so in an update's words, title and message alike.
  await page.getByRole("button", { name: "Update in 2024, 2025: Kelvora Stairs" }).click();
  await page.evaluate(() => {
    update_progress({ phase: "done", tool: "Kelvora Stairs", id: 7, index: 1, count: 1, ok: false,
                      error: "\u274c Something" });
    update_progress({ phase: "end", ending: "warning", count: 1, succeeded: 0 });
    reset_gui_after_complete("Installation Warning", "Finished with errors.");
  });
  assert.equal(await page.getByRole("dialog", { name: "Update Failed" }).locator("#result-message")
    .textContent(), "Finished with errors. Updated 0 of 1 tool. Check the log for details.");
  await context.close();
});

test("how a batch ended and its counts are the program's values, not its words", async () => {
  const { page, context } = await openPage();
  await page.getByRole("checkbox", { name: "Kelvora Stairs" }).check();
  await page.locator("#install-button").click();
  await page.evaluate(() => {
    update_progress({ phase: "end", tool: null, id: null, index: 0, count: 1, ending: "cancelled",
                      succeeded: 0, nothing: 0 });
    reset_gui_after_complete("Installation Abgebrochen", "Abgebrochen.");
  });
  let dialog = page.getByRole("dialog", { name: "Installation Cancelled" });
  assert.equal(await dialog.locator("#result-message").textContent(),
               "You cancelled the installation. Nothing was changed: every version keeps the files it had.");
  await dialog.getByRole("button", { name: "OK" }).click();
  await context.close();
  // Removals that found some tools not there, or did not run: each count said in words.
  const removing = await openPage({ installed: INSTALLED });
  const ends = [
    [{ ending: "complete", count: 3, succeeded: 1, nothing: 2 }, "Uninstallation Complete",
     "Successfully uninstalled 1 tool. Nothing to remove for 2 tools: not installed in the " +
     "chosen SketchUp versions."],
    [{ ending: "complete", count: 1, succeeded: 0, nothing: 1 }, "Uninstallation Complete",
     "Nothing to remove for 1 tool: not installed in the chosen SketchUp versions."],
    [{ ending: "warning", count: 2, succeeded: 1, nothing: 0 }, "Uninstallation Warning",
     "Finished with errors. Uninstalled 1 of 2 tools. Check the log for details."],
    [{ ending: "busy", count: 1, succeeded: 0, nothing: 0 }, "Uninstallation Error",
     "Another installation or removal of Kelvora tools is still running."],
  ];
  for (const [end, title, message] of ends) {
    await removing.page.getByRole("checkbox", { name: "Kelvora Stairs" }).check();
    await removing.page.getByRole("button", { name: "Uninstall", exact: true }).click();
    await removing.page.getByRole("dialog", { name: "Uninstall Kelvora Stairs?" })
      .getByRole("button", { name: "Uninstall", exact: true }).click();
    await removing.page.evaluate(([end, message]) => {
      update_progress({ phase: "end", tool: null, id: null, index: 0, ...end });
      reset_gui_after_complete("-", end.ending === "busy" ? message : "(s)");
    }, [end, message]);
    dialog = removing.page.getByRole("dialog", { name: title });
    assert.equal(await dialog.locator("#result-message").textContent(), message);
    await dialog.getByRole("button", { name: "OK" }).click();
  }
  await removing.context.close();
});

test("keyboard, names and both colour schemes pass axe-core", async () => {
  for (const colorScheme of ["light", "dark"]) {
    const { page, context } = await openPage({ colorScheme, installed: INSTALLED });
    // Tab reaches the checkboxes and the buttons.
    const reached = new Set();
    for (let i = 0; i < 30; i++) {
      await page.keyboard.press("Tab");
      reached.add(await page.evaluate(() => document.activeElement?.labels?.[0]?.textContent ||
        document.activeElement?.id));
    }
    for (const id of ["website-link", "versions-installed", "tools-all", "copy-log"]) {
      assert.ok(reached.has(id), `Tab reaches ${id}: ${[...reached].join(", ")}`);
    }
    assert.ok(reached.has("SketchUp 2024"), [...reached].join(", "));
    await expectAccessible(page, colorScheme + ": start");
    await page.getByRole("checkbox", { name: "Kelvora Align" }).check();
    await page.getByRole("button", { name: "Uninstall" }).click();
    await expectAccessible(page, colorScheme + ": confirm dialog");
    await page.getByRole("button", { name: "Cancel" }).click();
    await page.locator("#install-button").click();
    await page.evaluate(() => {
      add_log_entry("\u274c DOWNLOAD ERROR a.rbz: HTTP Error 404", "error");
      update_progress({ phase: "download", tool: "Kelvora Align", id: "kelvora_align", index: 1,
                        count: 1, received: 10, total: 100 });
    });
    await expectAccessible(page, colorScheme + ": working");
    await page.evaluate(() => {
      update_progress({ phase: "end", ending: "complete", count: 1, succeeded: 1 });
      reset_gui_after_complete("Installation Complete", "Successfully installed 1 tool(s).");
    });
    await expectAccessible(page, colorScheme + ": closing dialog");
    await page.screenshot({ path: path.join(ARTIFACTS, `page-${colorScheme}.png`) });
    if (colorScheme === "dark") {
      const background = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
      assert.equal(background, "rgb(18, 22, 29)");
    }
    await context.close();
  }
});

test("the installed versions stay in sight with the help, offline, zoomed and on small screens",
     async () => {
  const home = "/home/ann/.wine/drive_c/users/ann";
  const versions = VERSIONS.map((v) => ({
    ...v, plugins_found: v.year === 2024 || v.year === 2025,
    plugins_folder: home + "/AppData/Roaming/SketchUp/SketchUp " + v.year + "/SketchUp/Plugins",
    install_folder: "/home/ann/.wine/drive_c/Program Files/SketchUp" }));
  const offline = { state: "failed", message: "ERROR: Failed to download tool list JSON: timed out" };
  // 1024 x 600; 1366 x 768 at 125 % and at 200 % (in CSS pixels).
  for (const viewport of [{ width: 1024, height: 600 }, { width: 1093, height: 614 },
                          { width: 683, height: 384 }]) {
    for (const status of [LOADED, offline]) {
      const name = viewport.width + "x" + viewport.height + " " + status.state;
      const { page, context } = await openPage({ viewport, versions, status,
                                                 tools: status === offline ? [] : TOOLS });
      await page.locator("#versions-help-line").waitFor();
      if (status === offline) await page.locator("#catalog-notice").waitFor();
      await page.screenshot({ path: path.join(ARTIFACTS, `page-versions-${name.replace(" ", "-")}.png`) });
      for (const year of [2024, 2025]) {
        const inSight = await page.evaluate((index) => {
          const row = document.querySelector(
            `#version-list .choice:has(input[data-index="${index}"])`).getBoundingClientRect();
          const list = document.querySelector("#version-list").getBoundingClientRect();
          return row.top >= list.top - 1 && row.bottom <= list.bottom + 1 && row.height > 0;
        }, year - 2019);
        assert.equal(inSight, true, name + ": SketchUp " + year);
      }
      await context.close();
    }
  }
});

test("on a short screen the chosen versions and, during a batch, Cancel are in sight", async () => {
  // 1024 x 600, and 1366 x 768 at 200 % (683 x 384 CSS pixels).
  for (const viewport of [{ width: 1024, height: 600 }, { width: 683, height: 384 }]) {
    const name = viewport.width + "x" + viewport.height;
    const { page, context } = await openPage({ viewport, installed: INSTALLED });
    await page.getByRole("checkbox", { name: "SketchUp 2024" }).waitFor();
    const inSight = (selector, within) => page.evaluate(([selector, within]) => {
      const r = document.querySelector(selector).getBoundingClientRect();
      const b = within ? document.querySelector(within).getBoundingClientRect()
                       : { top: 0, bottom: window.innerHeight };
      return r.top >= b.top - 1 && r.bottom <= b.bottom + 1;
    }, [selector, within]);
    for (const year of [2024, 2025]) {
      const row = `#version-list .choice:has(input[data-index="${year - 2019}"])`;
      assert.equal(await inSight(row, "#version-list"), true, name + ": SketchUp " + year);
    }
    await page.getByRole("checkbox", { name: "Kelvora Align" }).check();
    await page.locator("#install-button").click();
    for (const where of ["top", "bottom"]) {
      await page.evaluate((where) => window.scrollTo(0, where === "top" ? 0 : 1e6), where);
      assert.equal(await inSight("#cancel-button"), true, name + ": Cancel at the " + where);
    }
    await expectAccessible(page, name + ": working");
    await page.screenshot({ path: path.join(ARTIFACTS, `page-short-${name}.png`) });
    await context.close();
  }
});

test("at every size and zoom two versions and two tools are in sight, and focus is never under the bar",
     async () => {
  const offline = { state: "failed", message: "ERROR: Failed to download tool list JSON: timed out" };
  for (const [width, height] of [[1024, 600], [500, 475], [800, 600], [1366, 768], [1920, 1080]]) {
    for (const zoom of [0.8, 1, 1.25, 1.5, 2]) {
      for (const status of width === 1024 ? [LOADED, offline] : [LOADED]) {
        // A zoom shows the page on fewer CSS pixels.
        const viewport = { width: Math.round(width / zoom), height: Math.round(height / zoom) };
        const name = `${width}x${height} at ${zoom * 100} % ${status.state}`;
        // Offline the program cannot say whether a tool is listed: the record's tools show.
        const installed = status === offline
          ? INSTALLED.map((t) => ({ ...t, in_catalog: null, removable: true })) : INSTALLED;
        const { page, context } = await openPage({ viewport, status, installed,
                                                   tools: status === offline ? [] : TOOLS });
        await page.waitForFunction(() => document.querySelectorAll("#tool-list .choice").length >= 2,
                                   null, { timeout: 5000 }).catch(() => {});
        // In two columns both lists at once; in one column (the page scrolls, the bar stays at
        // the bottom) each list once scrolled to.
        const shown = await page.evaluate(() => {
          const bar = document.getElementById("actions");
          const sticky = getComputedStyle(bar).position === "sticky";
          const rows = (id) => {
            const list = document.getElementById(id);
            if (sticky) list.scrollIntoView({ block: "start" });
            const box = list.getBoundingClientRect();
            const bottom = Math.min(box.bottom, sticky ? bar.getBoundingClientRect().top : innerHeight);
            return [...list.querySelectorAll(".choice")].filter((row) => {
              const r = row.getBoundingClientRect();
              return r.height > 0 && r.top >= Math.max(box.top, 0) - 1 && r.bottom <= bottom + 1;
            }).length;
          };
          return { versions: rows("version-list"), tools: rows("tool-list") };
        });
        assert.ok(shown.versions >= 2 && shown.tools >= 2, name + ": " + JSON.stringify(shown));
        if (width === 1024 && zoom === 1.25 && status === LOADED) {
          await page.evaluate(() => document.scrollingElement.scrollTo(0, 0));
          await page.screenshot({ path: path.join(ARTIFACTS, "page-1024x600-125.png") });
        }
        await context.close();
      }
    }
  }
  // Tab through a narrow page: whatever takes the focus is above the bar, never under it.
  const { page, context } = await openPage({ viewport: { width: 500, height: 475 },
                                             installed: INSTALLED });
  await page.locator("#tool-list .choice").nth(1).waitFor();
  for (let i = 0; i < 40; i++) {
    await page.keyboard.press("Tab");
    const hidden = await page.evaluate(() => {
      const el = document.activeElement;
      const bar = document.getElementById("actions");
      if (!el || bar.contains(el) || el === document.body) return "";
      const box = el.getBoundingClientRect();
      const under = bar.getBoundingClientRect();
      return box.bottom > under.top + 1 && box.top < under.bottom - 1
        ? (el.id || el.textContent.trim().slice(0, 40)) : "";
    });
    assert.equal(hidden, "", "focus under the bar after " + (i + 1) + " Tabs");
  }
  await context.close();
});

test("the page fits small windows and 200 % zoom", async () => {
  for (const viewport of [{ width: 760, height: 560 }, { width: 500, height: 475 }]) {
    const { page, context } = await openPage({ viewport, installed: INSTALLED });
    await page.evaluate(() => { for (let i = 0; i < 50; i++) add_log_entry("line " + i, "info"); });
    const layout = await page.evaluate(() => {
      const box = (id) => document.getElementById(id).getBoundingClientRect();
      return {
        wide: document.scrollingElement.scrollWidth > window.innerWidth + 1,
        log: box("log").height,
        versions: box("version-list").height,
        tools: box("tool-list").height,
        // Every control lies within the page's width.
        clipped: Array.from(document.querySelectorAll("button:not([hidden]), input:not([hidden]), a"))
          .filter((el) => el.offsetParent !== null)
          .filter((el) => { const r = el.getBoundingClientRect();
                            return r.right > window.innerWidth + 1 || r.left < -1; })
          .map((el) => el.id || el.textContent),
      };
    });
    const name = viewport.width + "x" + viewport.height;
    assert.equal(layout.wide, false, name + ": no sideways scrolling");
    assert.deepEqual(layout.clipped, [], name + ": nothing cut off at the sides");
    // The log yields its room first, and keeps a few lines.
    assert.ok(layout.log >= 50, `${name}: the log keeps ${layout.log}px`);
    assert.ok(layout.versions >= 80 && layout.tools >= 80, `${name}: lists ${JSON.stringify(layout)}`);
    // Everything can be reached: the install button and the log are on screen or scroll to it.
    await page.locator("#install-button").scrollIntoViewIfNeeded();
    assert.equal(await page.locator("#install-button").isVisible(), true);
    await expectAccessible(page, name);
    await page.screenshot({ path: path.join(ARTIFACTS, `page-${name}.png`), fullPage: true });
    await context.close();
  }
});

// The window on Windows gives the page its API through the WebView2 runtime's web messages: the
// bridge script of the page's folder, on a stand-in chrome.webview that answers as the program.
const BRIDGE = fs.readFileSync(new URL("../../page/bridge.js", import.meta.url), "utf8");

test("on WebView2's web messages the page gets its API: calls, answers, failures", async () => {
  const context = await browser.newContext({ viewport: { width: 1000, height: 950 } });
  const page = await context.newPage();
  const operations = ["get_available_versions", "get_available_tools", "get_installed_tools",
                      "get_catalog_status", "reload_tools_list", "get_running_sketchup",
                      "run_installation_from_js", "run_uninstallation_from_js", "cancel_batch",
                      "open_log_folder", "open_external_link"];
  await page.addInitScript(({ versions, tools }) => {
    // The runtime's side: every posted text kept; each call answered later, as the program
    // answers, with its number.
    const listeners = [];
    window.__posted = [];
    const answer = (data) => setTimeout(() => listeners.forEach((l) => l({ data })), 5);
    const answers = {
      get_available_versions: versions, get_available_tools: tools, get_installed_tools: [],
      get_catalog_status: { state: "loaded", message: "" }, get_running_sketchup: [],
    };
    window.__answer = answer;
    window.chrome = { webview: {
      addEventListener: (type, listener) => { if (type === "message") listeners.push(listener); },
      postMessage: (text) => {
        window.__posted.push(text);
        const call = JSON.parse(text);
        if (call.name in answers) answer({ id: call.id, ok: true, value: answers[call.name] });
        else if (call.name === "open_log_folder") answer({ id: call.id, ok: false, error: "no folder" });
      },
    } };
  }, { versions: VERSIONS, tools: TOOLS });
  await page.addInitScript(BRIDGE.replace("/*OPERATIONS*/[]", JSON.stringify(operations)));
  await page.goto(pathToFileURL(PAGE).href);
  // The page itself, on this bridge: its versions and tools.
  await page.getByRole("checkbox", { name: "Kelvora Stairs" }).waitFor();
  assert.equal(await page.getByRole("checkbox", { name: "SketchUp 2024" }).isChecked(), true);
  const posted = await page.evaluate(() => window.__posted.map((t) => JSON.parse(t)));
  assert.deepEqual(posted.find((c) => c.name === "get_available_versions"),
                   { id: posted.find((c) => c.name === "get_available_versions").id,
                     name: "get_available_versions", args: [] });
  assert.equal(new Set(posted.map((c) => c.id)).size, posted.length, "each call has its number");
  const outcome = await page.evaluate(async () => {
    // A failure rejects; answers out of order reach their own calls; a stray answer is ignored.
    let failure = "";
    try { await window.kelvora.open_log_folder(); } catch (error) { failure = error.message; }
    const first = window.kelvora.run_installation_from_js([2024], ["a"]);
    const second = window.kelvora.cancel_batch();
    const ids = window.__posted.slice(-2).map((t) => JSON.parse(t).id);
    window.__answer({ id: 999999, ok: true, value: "stray" });
    window.__answer({ id: ids[1], ok: true, value: "second" });
    window.__answer({ id: ids[0], ok: true, value: null });
    const args = JSON.parse(window.__posted[window.__posted.length - 2]).args;
    return { failure, results: await Promise.all([first, second]), args,
             frozen: Object.isFrozen(window.kelvora),
             names: Object.keys(window.kelvora).length };
  });
  assert.deepEqual(outcome, { failure: "no folder", results: [null, "second"],
                              args: [[2024], ["a"]], frozen: true, names: operations.length });
  await context.close();
});
