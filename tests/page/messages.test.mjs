// The page's message files, one table: every language has every key of English, with the same
// placeholders, and the plural forms its language uses (Intl.PluralRules); the glossary names each.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import vm from "node:vm";

const PAGE = path.resolve(process.env.KELVORA_PAGE_SOURCES || "../../page");
const LANGUAGES = ["en", "de", "fr", "es", "it", "pt-BR", "ja", "ko", "zh-Hans"];

// Runs a message file as the page does, with its one call.
function messages(language) {
  const tables = {};
  const text = fs.readFileSync(path.join(PAGE, `messages_${language}.js`), "utf8");
  vm.runInNewContext(text, { kelvoraMessages: (tag, table) => { tables[tag] = table; } });
  assert.deepEqual(Object.keys(tables), [language], `messages_${language}.js names its language`);
  return tables[language];
}
const placeholders = (text) => [...String(text).matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();
const forms = (entry) => (typeof entry === "object" ? Object.values(entry) : [entry]);

test("every key in every language, with English's placeholders and the language's plural forms", () => {
  const english = messages("en");
  for (const language of LANGUAGES) {
    const table = messages(language);
    assert.deepEqual(Object.keys(table).sort(), Object.keys(english).sort(), language + ": the keys");
    const categories = new Intl.PluralRules(language).resolvedOptions().pluralCategories;
    for (const [key, entry] of Object.entries(table)) {
      // Every form says only what English can say; the general form says all of it ("Select
      // the 1 shown" may leave the count out, "Select all {count} shown" may not).
      const other = (e) => (typeof e === "object" ? e.other : e);
      const known = new Set(forms(english[key]).flatMap(placeholders));
      for (const text of forms(entry)) {
        assert.equal(typeof text, "string", `${language} ${key}`);
        assert.ok(text.trim(), `${language} ${key}: not empty`);
        for (const name of placeholders(text)) {
          assert.ok(known.has(name), `${language} ${key}: {${name}} is not English's`);
        }
      }
      assert.deepEqual(placeholders(other(entry)), placeholders(other(english[key])),
                       `${language} ${key}: the placeholders`);
      // A text that varies with a count has each form its language has.
      if (typeof english[key] === "object" || typeof entry === "object") {
        assert.equal(typeof entry, "object", `${language} ${key}: plural forms`);
        assert.deepEqual(Object.keys(entry).sort(), [...categories].sort(),
                         `${language} ${key}: the forms of ${language}`);
      }
    }
  }
});

test("the glossary fixes the key terms in every language", () => {
  const glossary = fs.readFileSync(path.join(PAGE, "glossary.md"), "utf8");
  const header = glossary.split("\n").find((line) => line.startsWith("| term"));
  assert.ok(header, "the glossary's table");
  for (const language of LANGUAGES.slice(1)) assert.match(header, new RegExp(`\\| ${language} `));
  for (const term of ["install", "uninstall", "update", "roll back", "version", "Plugins folder",
                      "tool list"]) {
    assert.match(glossary, new RegExp(`^\\| ${term} \\|`, "m"), term);
  }
});
