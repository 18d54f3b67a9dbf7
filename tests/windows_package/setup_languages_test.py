#!/usr/bin/python3
"""The Windows setup in every language it speaks: NSIS's own pages for each language the window
speaks, and each of the setup's own texts in each of them, with the same variables as English.
Usage: setup_languages_test.py SOURCE_DIR"""
import pathlib
import re
import sys

LANGUAGES = ["ENGLISH", "GERMAN", "FRENCH", "SPANISH", "ITALIAN", "PORTUGUESEBR", "JAPANESE",
             "KOREAN", "SIMPCHINESE"]


def main():
    folder = pathlib.Path(sys.argv[1]) / "packaging/windows"
    script = (folder / "installer.nsi").read_text(encoding="utf-8")
    texts = (folder / "setup_languages.nsh").read_text(encoding="utf-8")
    failures = []
    inserted = [name.upper() for name in re.findall(r'^!insertmacro MUI_LANGUAGE "(\w+)"', script, re.M)]
    if inserted != LANGUAGES:
        failures.append(f"the setup's languages: {inserted}")
    strings = {}
    for key, language, text in re.findall(r'^LangString (\w+) \$\{LANG_(\w+)\} "(.*)"$', texts, re.M):
        strings.setdefault(key, {})[language] = text
    used = set(re.findall(r"\$\((\w+)\)", script))
    if used != set(strings):
        failures.append(f"texts used but not defined, or defined but not used: {used ^ set(strings)}")
    variables = lambda text: sorted(re.findall(r"\$\{?[A-Za-z0-9_]+\}?", text.replace("$\\\"", "")))
    for key, by_language in strings.items():
        if sorted(by_language) != sorted(LANGUAGES):
            failures.append(f"{key}: in {sorted(by_language)}")
            continue
        for language, text in by_language.items():
            if variables(text) != variables(by_language["ENGLISH"]):
                failures.append(f"{key} in {language}: {variables(text)}")
    # The German setup as a German user sees it, one of its texts.
    if strings.get("RunText", {}).get("GERMAN") != "${PRODUCT} starten":
        failures.append("the German finish page's text")
    for failure in failures:
        print("FAIL: " + failure)
    print(f"{len(strings)} texts in {len(LANGUAGES)} languages, {len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
