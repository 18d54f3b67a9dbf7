"use strict";
// The page's words: one message file a language (messages_<tag>.js, loaded before this script),
// each text named by a key, its placeholders by name ("{name}"), its plural forms chosen by
// Intl.PluralRules from the "count" placeholder; numbers in the language's own way. The page's
// code names keys, never English text. The program's lines of the log are worded from the events
// it sends with them (page_events.js); catalog text shows as the catalog gives it.

const MESSAGES = {};
// Called by each message file with its table.
function kelvoraMessages(language, table) {
  MESSAGES[language] = table;
}

// The languages offered, each by its own name; the pseudo-language is for the tests alone.
const LANGUAGE_NAMES = {
  en: "English", de: "Deutsch", fr: "Français", es: "Español", it: "Italiano",
  "pt-BR": "Português (Brasil)", ja: "日本語", ko: "한국어", "zh-Hans": "简体中文",
};
const PSEUDO = "x-pseudo";
let pageLanguage = "en";

function languageOf() {
  return pageLanguage;
}
// The locale Intl formats for: the pseudo-language's numbers and plurals are English's.
function intlLocale() {
  return pageLanguage === PSEUDO ? "en" : pageLanguage;
}
// Whether the page's own English ways of listing and dating serve (English and the
// pseudo-language), rather than Intl's.
function inEnglish() {
  return pageLanguage === "en" || pageLanguage === PSEUDO;
}

// The pseudo-language: every letter accented and each text about 40 % longer, in brackets, so
// that a text not taken from the message files, or one cut off, shows at once. Placeholders stay.
const ACCENTED = { a: "å", b: "ƀ", c: "ç", d: "ð", e: "é", f: "ƒ", g: "ĝ", h: "ĥ", i: "î", j: "ĵ",
  k: "ķ", l: "ļ", m: "ɱ", n: "ñ", o: "ö", p: "þ", q: "ǫ", r: "ŕ", s: "š", t: "ţ", u: "û", v: "ṽ",
  w: "ŵ", x: "ẋ", y: "ý", z: "ž", A: "Å", B: "Ɓ", C: "Ç", D: "Ð", E: "É", F: "Ƒ", G: "Ĝ", H: "Ĥ",
  I: "Î", J: "Ĵ", K: "Ķ", L: "Ļ", M: "Ṁ", N: "Ñ", O: "Ö", P: "Þ", Q: "Ǫ", R: "Ŕ", S: "Š", T: "Ţ",
  U: "Û", V: "Ṽ", W: "Ŵ", X: "Ẋ", Y: "Ý", Z: "Ž" };
function pseudoText(text) {
  const parts = text.split(/(\{\w+\})/);
  const accented = parts.map((p) => (/^\{\w+\}$/.test(p) ? p
    : p.replace(/[A-Za-z]/g, (c) => ACCENTED[c] || c))).join("");
  const letters = text.replace(/\{\w+\}/g, "").length;
  return "[" + accented + " " + "·".repeat(Math.max(1, Math.round(letters * 0.4))) + "]";
}

// The text of a key in the page's language (English where the language lacks it), its plural
// form chosen by the "count" placeholder, each placeholder filled: numbers in the language's way,
// everything else as text.
function say(key, params = {}) {
  return sayIn(pageLanguage, key, params);
}
// The same in the language given.
function sayIn(language, key, params = {}) {
  const english = MESSAGES.en && MESSAGES.en[key];
  if (english === undefined) throw new Error("no text for the key " + key);
  let entry = language === PSEUDO ? english
    : (MESSAGES[language] && MESSAGES[language][key]) ?? english;
  const locale = language === PSEUDO ? "en" : language;
  if (entry && typeof entry === "object") {
    const form = new Intl.PluralRules(locale).select(Number(params.count));
    entry = entry[form] ?? entry.other;
  }
  let text = String(entry);
  if (language === PSEUDO) text = pseudoText(text);
  return text.replace(/\{(\w+)\}/g, (whole, name) => {
    if (!(name in params)) return whole;
    const value = params[name];
    return typeof value === "number" ? new Intl.NumberFormat(locale).format(value) : String(value);
  });
}

function formatNumber(value, options) {
  return new Intl.NumberFormat(intlLocale(), options).format(value);
}

// Every element of the page that names a key takes its text: data-words for its text (with the
// placeholders of data-words-params), data-words-label, -placeholder, -title and -empty for
// aria-label, placeholder, title and data-placeholder.
function applyWords(root = document) {
  for (const el of root.querySelectorAll("[data-words]")) {
    el.textContent = say(el.dataset.words, el.dataset.wordsParams ? JSON.parse(el.dataset.wordsParams) : {});
  }
  for (const [data, attribute] of [["wordsLabel", "aria-label"], ["wordsPlaceholder", "placeholder"],
                                   ["wordsTitle", "title"], ["wordsEmpty", "data-placeholder"]]) {
    const selector = "[data-" + data.replace(/[A-Z]/g, (c) => "-" + c.toLowerCase()) + "]";
    for (const el of root.querySelectorAll(selector)) el.setAttribute(attribute, say(el.dataset[data]));
  }
}

// Speaks a language from now on: its words on the page, and the page's lang attribute.
function setLanguage(language) {
  pageLanguage = language === PSEUDO || MESSAGES[language] ? language : "en";
  document.documentElement.lang = pageLanguage === PSEUDO ? "en-XA" : pageLanguage;
  applyWords();
  if (typeof rewordLog === "function") rewordLog();
}

// The languages whose every text of the page is in its message file: only those are spoken and
// offered. A language being added is left out of this list until its file is whole.
const READY_LANGUAGES = ["en", "de", "fr", "es", "it", "pt-BR", "ja", "ko", "zh-Hans"];

// Speaks the language the program says ({"language", "system", "languages"}, as get_language
// answers), when it is ready, and offers the choice of the ready ones, the system's first.
function showLanguage(answer) {
  if (!answer || typeof answer !== "object") return;
  const ready = (language) => language === PSEUDO || READY_LANGUAGES.includes(language);
  setLanguage(ready(answer.language) ? answer.language : "en");
  const offered = (Array.isArray(answer.languages) ? answer.languages : [])
    .filter((language) => READY_LANGUAGES.includes(language) && LANGUAGE_NAMES[language]);
  const select = $("language-select");
  const system = ready(answer.system) && LANGUAGE_NAMES[answer.system] ? answer.system : "en";
  const own = document.createElement("option");
  own.value = "";
  own.textContent = say("header.languageSystem", { name: LANGUAGE_NAMES[system] });
  select.replaceChildren(own, ...offered.map((language) => {
    const option = document.createElement("option");
    option.value = language;
    option.lang = language;
    option.textContent = LANGUAGE_NAMES[language];
    return option;
  }));
  select.value = answer.language !== answer.system && offered.includes(answer.language)
    ? answer.language : "";
  $("language-choice").hidden = offered.length < 2;
}
