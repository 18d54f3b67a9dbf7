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
                        "page_state.js", "page_events.js"]) {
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

test("what is not an event the page knows shows as the program wrote it", () => {
  const run = pageWords();
  const wording = run("(event) => eventText(event)");
  for (const event of [undefined, null, "text", {}, { event: "NoSuchKind" }, { event: 3 }]) {
    assert.equal(wording(event), null, JSON.stringify(event));
  }
});
