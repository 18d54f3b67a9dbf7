// The page in a real browser (Debian's Chromium, the engine of the Windows web view too) against a
// stand-in bridge that records every call and answers as the test tells it to.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import fs from "node:fs";
import { pathToFileURL } from "node:url";
import { chromium } from "playwright-core";

const PAGE = process.env.KELVORA_PAGE;
const ARTIFACTS = process.env.KELVORA_ARTIFACTS || "test-artifacts";
assert.ok(PAGE, "KELVORA_PAGE names the page file");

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

// Opens the page with a stand-in window.kelvora. Every call lands in window.__calls.
async function openPage({ versions = VERSIONS, tools = TOOLS, failing = [], colorScheme } = {}) {
  const context = await browser.newContext({ viewport: { width: 1000, height: 950 }, colorScheme });
  const page = await context.newPage();
  await page.addInitScript(({ versions, tools, failing }) => {
    window.__calls = [];
    const answers = {
      get_available_versions: () => versions,
      get_available_tools: () => tools,
      run_installation_from_js: () => null,
      run_uninstallation_from_js: () => null,
      open_external_link: () => true,
    };
    const api = {};
    for (const [name, answer] of Object.entries(answers)) {
      api[name] = async (...args) => {
        window.__calls.push([name, ...args]);
        if (failing.includes(name)) throw new Error(name + " failed in the program");
        return answer(...args);
      };
    }
    window.kelvora = api;
  }, { versions, tools, failing });
  await page.goto(pathToFileURL(PAGE).href);
  return { page, context };
}

const calls = (page, name) =>
  page.evaluate((name) => window.__calls.filter((c) => c[0] === name), name);

test("choosing versions and tools, then the working state until the closing call", async () => {
  const { page, context } = await openPage();
  const install = page.getByRole("button", { name: "Install / Update" });
  const uninstall = page.getByRole("button", { name: "Uninstall" });
  // Installed versions are chosen at first; nothing happens without a tool.
  assert.equal(await page.getByRole("checkbox", { name: /SketchUp 2024/ }).isChecked(), true);
  assert.equal(await page.getByRole("checkbox", { name: /SketchUp 2019/ }).isChecked(), false);
  assert.equal(await install.isDisabled(), true);
  assert.equal(await uninstall.isDisabled(), true);
  await page.getByRole("checkbox", { name: /Kelvora Stairs/ }).check();
  await page.getByRole("checkbox", { name: /Kelvora Align/ }).check();
  assert.equal(await install.isEnabled(), true);

  await install.click();
  assert.deepEqual(await calls(page, "run_installation_from_js"),
                   [["run_installation_from_js", [2024, 2025], ["kelvora_align", 7]]]);
  // Working: everything locked, progress shown.
  assert.equal(await install.isDisabled(), true);
  assert.equal(await uninstall.isDisabled(), true);
  assert.equal(await page.getByRole("checkbox", { name: /Kelvora Stairs/ }).isDisabled(), true);
  assert.equal(await page.locator("#busy").isVisible(), true);
  await page.evaluate(() => {
    add_log_entry("\n--- Starting Installation Process ---", "info");
    add_log_entry("\n--- Installing Kelvora Align (v1.2.0) ---", "info");
    add_log_entry("\n--- Installing Kelvora Stairs (v2.0.1) ---", "info");
  });
  assert.match(await page.locator("#busy-text").textContent(), /tool 2 of 2/);

  const versionQueries = (await calls(page, "get_available_versions")).length;
  await page.evaluate(() => reset_gui_after_complete("Installation Complete",
                                                     "Successfully installed 2 tool(s)."));
  const dialog = page.getByRole("dialog", { name: "Installation Complete" });
  assert.equal(await dialog.isVisible(), true);
  assert.equal(await dialog.getByText("Successfully installed 2 tool(s).").isVisible(), true);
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
  assert.equal(await install.isEnabled(), true);
  await context.close();
});

test("log lines keep their text, take their type's style and scroll into view", async () => {
  const { page, context } = await openPage();
  await page.evaluate(() => {
    add_log_entry("\n\u27a1\ufe0f Downloading Plugin File: a.rbz...", "info");
    add_log_entry("\u2705 Plugin downloaded and extracted successfully.", "success");
    add_log_entry("\u274c DOWNLOAD ERROR a.rbz: HTTP Error 404", "error");
    add_log_entry("<b>not markup</b> \"quoted\" \\ back", "info");
  });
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

  // Many lines: the log scrolls to the newest, the page itself never scrolls.
  await page.evaluate(() => { for (let i = 0; i < 300; i++) add_log_entry("line " + i, "info"); });
  const fits = await page.evaluate(() => ({
    page: document.scrollingElement.scrollHeight <= window.innerHeight,
    log: (() => { const l = document.getElementById("log");
                  return l.scrollTop + l.clientHeight >= l.scrollHeight - 2; })(),
  }));
  assert.deepEqual(fits, { page: true, log: true });

  await page.getByRole("button", { name: "Clear" }).click();
  assert.equal(await entries.count(), 0);
  await context.close();
});

test("removal asks first", async () => {
  const { page, context } = await openPage();
  await page.getByRole("checkbox", { name: /Kelvora Materials/ }).check();
  await page.getByRole("button", { name: "Uninstall" }).click();
  const confirm = page.getByRole("dialog", { name: "Uninstall tools?" });
  assert.equal(await confirm.isVisible(), true);
  await confirm.getByRole("button", { name: "Cancel" }).click();
  assert.deepEqual(await calls(page, "run_uninstallation_from_js"), []);
  await page.getByRole("button", { name: "Uninstall" }).click();
  await confirm.getByRole("button", { name: "Uninstall" }).click();
  assert.deepEqual(await calls(page, "run_uninstallation_from_js"),
                   [["run_uninstallation_from_js", [2024, 2025], ["kelvora_materials"]]]);
  await context.close();
});

test("no tools, failing queries and the website link", async () => {
  const empty = await openPage({ tools: [] });
  assert.equal(await empty.page.getByText(/No tools could be loaded.*check your internet connection/)
    .isVisible(), true);
  await empty.context.close();

  const failing = await openPage({ failing: ["get_available_tools", "get_available_versions"] });
  assert.equal(await failing.page.getByText(/tool list could not be shown.*failed in the program/)
    .isVisible(), true);
  assert.equal(await failing.page.getByText(/SketchUp versions could not be read/).isVisible(), true);
  assert.equal(await failing.page.getByRole("button", { name: "Install / Update" }).isDisabled(), true);
  await failing.context.close();

  const { page, context } = await openPage();
  await page.getByRole("link", { name: /kelvora\.example/ }).click();
  assert.deepEqual(await calls(page, "open_external_link"),
                   [["open_external_link", "https://www.kelvora.example/"]]);
  assert.equal(page.url().startsWith("file:"), true);
  await context.close();
});

test("a long tool list gets a filter; select all and none", async () => {
  const many = Array.from({ length: 12 }, (_, i) => ({ id: "t" + i, name: "Tool " + i,
                                                      version: "1", is_free: false }));
  const { page, context } = await openPage({ tools: many });
  const filter = page.getByRole("searchbox", { name: "Filter tools" });
  await filter.fill("tool 1");
  await page.getByRole("button", { name: "Select all" }).click();
  await filter.fill("");
  const checked = await page.locator("#tool-list input:checked").count();
  assert.equal(checked, 3);  // Tool 1, Tool 10, Tool 11
  await page.getByRole("button", { name: "Select none" }).click();
  assert.equal(await page.locator("#tool-list input:checked").count(), 0);
  await context.close();
});

test("keyboard, labels and the dark scheme", async () => {
  const { page, context } = await openPage({ colorScheme: "dark" });
  // Every control has an accessible name.
  const unnamed = await page.evaluate(() => Array.from(
    document.querySelectorAll("button, input, a[href]")).filter((el) => {
      const label = el.closest("label")?.textContent || el.getAttribute("aria-label") ||
        (el.id && document.querySelector(`label[for="${el.id}"]`)?.textContent) || el.textContent;
      return !label || !label.trim();
    }).map((el) => el.outerHTML));
  assert.deepEqual(unnamed, []);
  // Tab reaches the checkboxes and the buttons.
  const reached = new Set();
  for (let i = 0; i < 25; i++) {
    await page.keyboard.press("Tab");
    reached.add(await page.evaluate(() => document.activeElement?.id ||
      document.activeElement?.closest("label")?.querySelector(".name")?.textContent));
  }
  for (const id of ["website-link", "versions-installed", "tools-all", "copy-log"]) {
    assert.ok(reached.has(id), `Tab reaches ${id}: ${[...reached].join(", ")}`);
  }
  assert.ok(reached.has("SketchUp 2024"), [...reached].join(", "));
  const background = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
  assert.equal(background, "rgb(18, 22, 29)");
  fs.mkdirSync(ARTIFACTS, { recursive: true });
  await page.screenshot({ path: path.join(ARTIFACTS, "page-dark.png") });
  await context.close();
});
