// The page's words for the program's events, held to the program's own table: each sample event
// (tests/engine/english_rows.h, printed by event_samples) worded from the English message file is
// the program's English line, character for character, and each closing dialog's title and
// message and each failed tool's sentence is the program's; in every other language each event has its own words, all filled.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import vm from "node:vm";

const PAGE = path.resolve(process.env.KELVORA_PAGE_SOURCES || "../../page");
const SAMPLES = process.env.KELVORA_EVENT_SAMPLES;
const LANGUAGES = ["en", "de", "fr", "es", "it", "pt-BR", "ja", "ko", "zh-Hans"];
const NOUNS = { installation: "installation", removal: "uninstallation", rollback: "rollback" };

// The page's words, its helpers and its events' words, as the page loads them, without a DOM.
function pageWords() {
  const context = vm.createContext({ Intl, console });
  for (const script of ["page_words.js", ...LANGUAGES.map((l) => `messages_${l}.js`),
                        "page_state.js", "page_events.js", "page_outcome.js"]) {
    vm.runInContext(fs.readFileSync(path.join(PAGE, script), "utf8"), context, { filename: script });
  }
  return (code) => vm.runInContext(code, context);
}

const samples = JSON.parse(execFileSync(SAMPLES, { encoding: "utf8" }));

test("every event in English is the program's English line", () => {
  const run = pageWords();
  const wording = run("(event) => eventText(event)");
  for (const { event, text } of samples.events) {
    assert.equal(wording(event), text, JSON.stringify(event));
  }
});

test("every closing dialog's title, and the messages of the endings the page does not count", () => {
  const run = pageWords();
  const title = run("(noun, ending) => closingTitle(noun, ending, false)");
  const message = run("(ending) => closingMessage(ending)");
  for (const { ended, title: english, message: words } of samples.closings) {
    assert.equal(title(NOUNS[ended.kind], ended.ending), english, JSON.stringify(ended));
    if (["no_catalog", "busy", "critical_error"].includes(ended.ending)) {
      assert.equal(message(ended.ending), words, JSON.stringify(ended));
    }
  }
});

test("every failed tool's sentence in English is the program's", () => {
  const run = pageWords();
  const sentence = run("(failed) => failureSentence(failed)");
  for (const { failed, sentence: english } of samples.failures) {
    assert.equal(sentence(failed), english, JSON.stringify(failed));
  }
});

test("every event in every other language: its own words, each placeholder filled", () => {
  const run = pageWords();
  const wording = run("(event) => eventText(event)");
  // Lines of names and signs alone read the same in every language.
  const wordless = new Set(["Separator", "NotAsSignedDetail"]);
  for (const language of LANGUAGES.slice(1)) {
    run(`pageLanguage = ${JSON.stringify(language)}`);
    for (const { event, text } of samples.events) {
      const words = wording(event);
      const where = `${language} ${JSON.stringify(event)}`;
      assert.equal(typeof words, "string", where);
      assert.doesNotMatch(words, /\{\w+\}/, where);
      if (!wordless.has(event.event)) assert.notEqual(words, text, where);
    }
  }
});

// The closing dialog from the batch as the page saw it and its end, as values: each ending and
// kind, the page's own words for an update, the batches of "Update all" one after another.
test("the closing dialog of each ending, from values alone", () => {
  const run = pageWords();
  const dialog = run("(batch, end, program) => closingDialog(batch, end, program)");
  const batch = (over) => ({ kind: "installation", pageKind: "", results: [], queueLeft: 0,
                             queued: 0, queueDone: "", planDone: "", idCount: 1,
                             years: [2024], names: ["Kelvora Align"], ...over });
  const end = (ending, count, succeeded, nothing = 0) => ({ ending, count, succeeded, nothing });
  const ok = { ok: true };
  const failed = { ok: false };
  const english = { message: "Finished.", words: true };
  const cases = [
    [batch({ results: [ok, ok] }), end("complete", 2, 2),
     { title: "Installation Complete", message: "Successfully installed 2 tools.",
       restart: "result.restart.install", listFailed: false }],
    [batch({ pageKind: "update", results: [ok] }), end("complete", 1, 1),
     { title: "Update Complete", message: "Updated Kelvora Align in SketchUp 2024." }],
    [batch({ results: [ok, failed] }), end("warning", 2, 1),
     { title: "Installation Warning", listFailed: true, restart: null,
       message: "Finished with errors. Installed 1 of 2 tools. Check the log for details." }],
    [batch({ results: [failed] }), end("warning", 1, 0),
     { title: "Installation Failed", listFailed: true }],
    [batch({ kind: "removal", results: [] }), end("complete", 1, 0, 1),
     { title: "Uninstallation Complete", restart: null,
       message: "Nothing to remove for 1 tool: not installed in the chosen SketchUp versions." }],
    [batch({ kind: "removal", results: [ok] }), end("cancelled", 3, 1),
     { title: "Uninstallation Cancelled",
       message: "You cancelled the removal. 1 tool was removed before that; the others were left as they were." }],
    [batch({ kind: "rollback", results: [] }), end("cancelled", 1, 0),
     { title: "Rollback Cancelled",
       message: "You cancelled the rollback. Nothing was changed: every version keeps the files it had." }],
    [batch({}), end("no_catalog", 0, 0),
     { title: "Installation Error",
       message: "Could not load tool list from the Internet. Please check your connection." }],
    [batch({ kind: "rollback" }), end("busy", 0, 0),
     { title: "Rollback Error", message: "Another installation or removal of Kelvora tools is " +
       "still running. Try again once it has ended." }],
    [batch({}), end("critical_error", 1, 0),
     { title: "Installation Error", message: "A critical error occurred. See log for details." }],
    // "Update all": the next batch starts; the last one speaks for all of them.
    [batch({ queueLeft: 1, results: [ok] }), end("complete", 1, 1), { next: true }],
    [batch({ queued: 2, queueDone: "update", pageKind: "update", results: [ok, failed] }),
     end("warning", 1, 0), { title: "Update Warning", message: "Updated 1 of 2 tools." }],
    // The plan of the main button, done whole, says it in its own sentence.
    [batch({ planDone: "Installed Kelvora Align in SketchUp 2024.", results: [ok] }),
     end("complete", 1, 1), { message: "Installed Kelvora Align in SketchUp 2024." }],
  ];
  for (const [given, ended, expected] of cases) {
    const shown = dialog(given, ended, english);
    for (const [name, value] of Object.entries(expected)) {
      assert.deepEqual(shown[name], value, `${name} of ${JSON.stringify([given, ended])}`);
    }
  }
  // An old call without the end's event, in English: the program's message stands.
  assert.equal(dialog(batch({}), end("critical_error", 0, 0), { message: "Boom.", words: false })
    .message, "Boom.");
});

// A tool's row from the tool and what each version holds, as values.
test("a tool's row, from values alone", () => {
  const run = pageWords();
  // Values of the page's context, compared as JSON.
  const facts = run("(tool, where, context) => JSON.stringify(toolFacts(tool, where, context))");
  const tool = { id: "a", name: "Kelvora Align", version: "2.0", is_free: true, size: 3400000,
                 sketchup: { min: 2021 }, release_notes: "Faster.", description: " Aligns. " };
  const shown = JSON.parse(facts(tool, {
    2022: { state: "installed", version: "1.0", previous: { version: "0.9" } },
    2023: { state: "installed", version: "1.0", held_from: "2.0" },
    2024: { state: "installed", version: null, changed: [{ kind: "missing", path: "a.rb" }] },
    2025: { state: "partial", version: "2.0" },
  }, { freeMixed: true, unsupported: true, updateYears: [2022, 2023],
       // "Verify files" read a changed byte in 2023, which the program's look could not see.
       integrity: [{ id: "a", year: 2023, state: "changed",
                     differences: [{ kind: "modified", path: "a/b.rb" }] }] }));
  assert.deepEqual(shown, {
    name: "Kelvora Align", free: true, version: "v2.0", recordOnly: false, description: "Aligns.",
    size: "3.4 MB download", needs: "Needs SketchUp 2021 or later",
    installedIn: "Installed in 2022: v1.0 · 2023: v1.0 · 2024: version unknown",
    update: { tag: "Update available", button: "Update in 2022, 2023", years: [2022, 2023] },
    held: ["Rolled back from 2.0 in 2023"], years: [2022, 2023, 2024, 2025],
    rollbackYears: [2022], partial: { tag: "Partly installed in 2025", years: [2025] },
    changed: { tag: "Files changed since installation in 2023, 2024", years: [2023, 2024] },
    notes: true });
  // Nothing installed, a list of free tools only: no tag, no update, no notes.
  const bare = JSON.parse(facts({ id: 7, version: null, is_free: true }, {},
                                { freeMixed: false, unsupported: false, updateYears: [] }));
  assert.deepEqual([bare.name, bare.free, bare.version, bare.installedIn, bare.update, bare.notes],
                   ["7", false, "", null, null, false]);
});

test("what is not an event the page knows shows as the program wrote it", () => {
  const run = pageWords();
  const wording = run("(event) => eventText(event)");
  for (const event of [undefined, null, "text", {}, { event: "NoSuchKind" }, { event: 3 }]) {
    assert.equal(wording(event), null, JSON.stringify(event));
  }
});
