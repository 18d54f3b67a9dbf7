#!/usr/bin/env python3
"""kelvora-tools-manager.exe under Wine with a stand-in WebView2 runtime (Wine has none): the
runtime found where EdgeUpdate registers it, the window, the page's operations through web
messages, a batch driven from page calls, closing during a batch, and the start-up boxes.

Usage: window_wine_test.py PROGRAM STAND_IN WINDOW_TEXT SERVER_DIR TOOLS_PATH
"""
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import zipfile

WINE = "/usr/lib/wine/wine64"
RUNTIME_KEY = (r"HKCU\Software\Microsoft\EdgeUpdate\ClientState"
               r"\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}")
TITLE = os.environ.get("KELVORA_WINDOW_TITLE", "Kelvora Tools Manager")
WINDOWS_VARIABLES = ["USERPROFILE", "APPDATA", "LOCALAPPDATA", "PROGRAMFILES", "ProgramW6432",
                     "KELVORA_TOOLS_SERVER", "SSL_CERT_FILE", "TMP", "TEMP",
                     "KELVORA_STAND_IN_RECORD", "KELVORA_STAND_IN_SCRIPT",
                     "KELVORA_TEST_DESKTOP_RECORD"]
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL: " + what, flush=True)


def windows_path(path):
    return "Z:" + str(path).replace("/", "\\")


def reg(*args):
    subprocess.run([WINE, "reg"] + list(args), capture_output=True, timeout=60)


class World:
    def __init__(self, program, stand_in, server_dir, tools_path):
        self.program = pathlib.Path(program)
        self.root = pathlib.Path(tempfile.mkdtemp(prefix="kelvora-window-"))
        server = pathlib.Path(server_dir)
        port = (server / "port").read_text().strip()
        self.origin = f"https://localhost:{port}/root=window_wine"
        self.ca = server / "certs" / "ca.pem"
        tools = pathlib.Path(str(server / "root" / "window_wine") + tools_path)
        tools.mkdir(parents=True, exist_ok=True)
        (tools / "kelvora-tools-list.json").write_text(json.dumps({"tools": [
            {"id": "align", "name": "Kelvora Align", "version": "2.0", "rbz_file": "align.rbz",
             "cleanup": {"plugins": ["kelvora_align.rb", "kelvora_align"]}},
            # Half of it comes, and the rest once the test lets it (self.release).
            {"id": "slow", "name": "Kelvora Slow", "version": "1.0",
             "rbz_file": "hold=window_wine_slow/slow.rbz",
             "cleanup": {"plugins": ["kelvora_slow.rb"]}},
        ]}))
        with zipfile.ZipFile(tools / "align.rbz", "w") as archive:
            archive.writestr("kelvora_align.rb", "loader v2")
            archive.writestr("kelvora_align/main.rb", "main v2")
        with zipfile.ZipFile(tools / "slow.rbz", "w", zipfile.ZIP_STORED) as archive:
            archive.writestr("kelvora_slow.rb", "slow loader")
            archive.writestr("kelvora_slow/blob.bin", os.urandom(1 << 20))
        # The stand-in makes this file to let the held download go on.
        self.release = server / "root" / "held" / "window_wine_slow"
        self.release.parent.mkdir(exist_ok=True)
        self.release.unlink(missing_ok=True)
        # The runtime, where an installation of the Evergreen runtime puts it.
        self.runtime = self.root / "EdgeWebView" / "Application" / "131.0.2903.99"
        (self.runtime / "EBWebView" / "x64").mkdir(parents=True)
        shutil.copy(stand_in, self.runtime / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll")

    def home(self, name):
        home = self.root / name / "Users" / "Ana"
        for year in (2024, 2025):
            (home / f"AppData/Roaming/SketchUp/SketchUp {year}/SketchUp/Plugins").mkdir(
                parents=True, exist_ok=True)
        (home / "AppData/Local").mkdir(parents=True, exist_ok=True)
        (self.root / name / "tmp").mkdir(exist_ok=True)
        return home

    def register(self, folder):
        reg("delete", RUNTIME_KEY, "/f")
        if folder is not None:
            reg("add", RUNTIME_KEY, "/v", "EBWebView", "/t", "REG_SZ", "/d", windows_path(folder),
                "/f")

    def start(self, name, actions, program=None, extra=None):
        """Starts the program as a Windows parent would (a batch file sets the variables that Wine
        would otherwise take from its prefix), with the stand-in's script of page actions."""
        home = self.home(name)
        record = self.root / name / "record.jsonl"
        script = self.root / name / "actions.txt"
        script.write_text("\n".join(actions) + "\n")
        env = dict(os.environ)
        env.update({
            "USERPROFILE": windows_path(home),
            "APPDATA": windows_path(home / "AppData/Roaming"),
            "LOCALAPPDATA": windows_path(home / "AppData/Local"),
            "PROGRAMFILES": windows_path(self.root / name / "Program Files"),
            "ProgramW6432": windows_path(self.root / name / "Program Files"),
            "KELVORA_TOOLS_SERVER": self.origin,
            "SSL_CERT_FILE": windows_path(self.ca),
            "TMP": windows_path(self.root / name / "tmp"),
            "TEMP": windows_path(self.root / name / "tmp"),
            "KELVORA_STAND_IN_RECORD": windows_path(record),
            "KELVORA_STAND_IN_SCRIPT": windows_path(script),
            "KELVORA_TEST_DESKTOP_RECORD": windows_path(self.root / name / "desktop.jsonl"),
            # No browser is started from the tests: links stay with the program's opener.
            "WINEDLLOVERRIDES": "winebrowser.exe=d",
        })
        env.pop("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", None)
        env.update(extra or {})
        bat = self.root / name / "run.bat"
        lines = ["@echo off"] + [f'set "{n}={env[n]}"' for n in WINDOWS_VARIABLES]
        lines += [f'"{windows_path(program or self.program)}"', "exit /b %ERRORLEVEL%"]
        bat.write_text("\r\n".join(lines) + "\r\n")
        process = subprocess.Popen([WINE, "cmd.exe", "/c", windows_path(bat)], env=env,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        return process, record, home

    def command(self, name, args):
        """kelvora-tools.exe with the variables of the home named `name`: its standard output."""
        bat = self.root / name / "command.bat"
        original = (self.root / name / "run.bat").read_text().splitlines()
        cli = pathlib.Path(self.program).parent / "kelvora-tools.exe"
        lines = [line for line in original if line.startswith(("@echo", "set "))]
        lines.append(" ".join(f'"{part}"' for part in [windows_path(cli)] + args))
        bat.write_text("\r\n".join(lines) + "\r\n")
        done = subprocess.run([WINE, "cmd.exe", "/c", windows_path(bat)], capture_output=True,
                              timeout=120)
        return done.stdout.decode("utf-8")

    @staticmethod
    def records(record):
        if not record.exists():
            return []
        return [json.loads(line) for line in record.read_text(encoding="utf-8").splitlines()]


def call(number, name, *args):
    return "post " + json.dumps({"id": number, "name": name, "args": list(args)})


def replies(records):
    found = {}
    for r in records:
        if r["event"] == "reply":
            answer = json.loads(r["json"])
            found[answer["id"]] = answer
    return found


def page_calls(records):
    """The program's calls into the page, as (function, arguments)."""
    calls = []
    for r in records:
        if r["event"] == "execute":
            script = r["script"]
            name = script[:script.index("(")]
            calls.append((name, json.loads("[" + script[script.index("(") + 1:-1] + "]")))
    return calls


def startup_and_operations(world):
    """The runtime found through the registry, the window, the five operations, links, zoom."""
    world.register(world.runtime)
    actions = [call(1, "get_available_versions"), "wait_reply 1",
               call(2, "get_available_tools"), "wait_reply 2",
               call(3, "get_installed_tools"), "wait_reply 3",
               call(4, "get_catalog_status"), "wait_reply 4",
               call(5, "get_running_sketchup"), "wait_reply 5",
               call(6, "no_such_operation"), "wait_reply 6",
               # Messages past the bounds are refused unread, and the window goes on answering;
               # another document than the page is not answered at all.
               "post " + '{"id": 7, "name": "get_available_versions", "args": ' +
               "[" * 100000 + "]" * 100000 + "}", "wait_reply 7",
               call(8, "get_available_versions", "x" * (2 << 20)), "wait_reply 8",
               "post_from https://kelvora.example/framed " +
               json.dumps({"id": 9, "name": "get_available_versions", "args": []}),
               call(10, "get_catalog_status"), "wait_reply 10",
               "navigate https://kelvora.example/elsewhere",
               "new_window https://kelvora.example/new",
               "zoom 1.25", "close"]
    process, record, home = world.start("startup", actions)
    out, err = process.communicate(timeout=180)
    records = world.records(record)
    check(process.returncode == 0, f"exit status {process.returncode} after closing: {err!r}")
    events = [r["event"] for r in records]
    environment = next((r for r in records if r["event"] == "environment"), {})
    check(environment.get("target_version") == "131.0.2903.99",
          f"the runtime's version is asked for: {environment}")
    check(environment.get("user_data_folder", "").endswith(
        "AppData\\Local\\Kelvora Tools Manager\\WebView2"), f"user data folder: {environment}")
    controller = next((r for r in records if r["event"] == "controller"), {})
    check(controller.get("title") == TITLE, f"the window's title: {controller}")
    check(controller.get("least") == [760, 560], f"the least size: {controller}")
    check(controller.get("style_resizable") is True, "the window can be resized")
    settings = {r["name"]: r["value"] for r in records if r["event"] == "setting"}
    check(settings.get("AreDevToolsEnabled") is False and
          settings.get("AreDefaultContextMenusEnabled") is False and
          settings.get("IsStatusBarEnabled") is False, f"settings: {settings}")
    navigated = [r["uri"] for r in records if r["event"] == "navigate"]
    page = pathlib.Path(world.program).parent / "html_kelvora_tools_installer.html"
    check(navigated == ["file:///" + windows_path(page).replace("\\", "/")],
          f"the page navigated to: {navigated}")
    injected = [r["script"] for r in records if r["event"] == "script_on_document_created"]
    check(len(injected) == 1 and "chrome.webview" in injected[0] and
          "get_available_versions" in injected[0], "the bridge script is injected")
    answers = replies(records)
    versions = answers.get(1, {})
    check(versions.get("ok") is True and
          [v["year"] for v in versions.get("value", [])] == list(range(2019, 2027)),
          f"get_available_versions: {versions}")
    check([v["plugins_found"] for v in versions.get("value", [])] ==
          [y in (2024, 2025) for y in range(2019, 2027)], f"the versions with a Plugins folder: {versions}")
    tools = answers.get(2, {})
    check(tools.get("ok") is True and [t["id"] for t in tools.get("value", [])] == ["align", "slow"],
          f"get_available_tools: {tools}")
    check(answers.get(3, {}).get("ok") is True, f"get_installed_tools: {answers.get(3)}")
    check(answers.get(4, {}).get("value", {}).get("state") == "loaded",
          f"get_catalog_status: {answers.get(4)}")
    check(answers.get(5, {}).get("value") == [], f"get_running_sketchup: {answers.get(5)}")
    check(answers.get(6, {}).get("ok") is False, f"an unknown operation fails: {answers.get(6)}")
    check(answers.get(7, {}).get("ok") is False and
          "nested deeper than 16 levels" in answers.get(7, {}).get("error", ""),
          f"100,000 nested brackets are refused: {str(answers.get(7))[:300]}")
    check(answers.get(8, {}).get("ok") is False and
          "larger than 1 MiB" in answers.get(8, {}).get("error", ""),
          f"a 2 MiB message is refused: {str(answers.get(8))[:300]}")
    check(9 not in answers, f"another document's message is not answered: {answers.get(9)}")
    check(answers.get(10, {}).get("value", {}).get("state") == "loaded",
          f"the window answers after the refusals: {answers.get(10)}")
    refused = [args[0] for name, args in page_calls(records)
               if name == "add_log_entry" and "A message of the page was refused" in args[0]]
    check(len(refused) == 2, f"each refusal is said in the log: {refused}")
    # The bridge answers as kelvora-tools.exe does for the same home, whose answers are those of
    # the Linux build (same_output_as_linux).
    for number, command in ((1, "versions"), (2, "tools")):
        done = world.command("startup", [command, "--json"])
        try:
            said = json.loads(done)
        except json.JSONDecodeError:
            said = done
        check(said == answers.get(number, {}).get("value"),
              f"{command}: the window's answer is kelvora-tools.exe's: {done!r}")
    decisions = [r for r in records if r["event"] == "navigation_decision"]
    check(decisions and decisions[0]["cancelled"] is True, "navigation away is refused")
    windows = [r for r in records if r["event"] == "new_window_decision"]
    check(windows and windows[0]["handled"] is True, "no new window of the runtime's own")
    kept = home / "AppData/Roaming/Kelvora Tools/window.json"
    check(kept.exists() and json.loads(kept.read_text()).get("zoom") == 1.25,
          "the zoom is kept for the next run")
    check("closed" in events, "the view is closed with the window")
    check("timed_out" not in events, f"the page's actions ran out of time: {records[-3:]}")


def batch_from_page_calls(world):
    """An installation and a removal driven by the page's calls: every line once, in order, the
    closing dialog once, and the same lines as kelvora-tools.exe prints for the same batch."""
    world.register(world.runtime)
    actions = [call(1, "run_installation_from_js", [2024], ["align"]), "wait_reply 1",
               "wait_script reset_gui_after_complete",
               call(2, "run_uninstallation_from_js", [2024], ["align"]), "wait_reply 2",
               'wait_script reset_gui_after_complete("Uninstallation Complete"', "close",
               # The batch may still be ending when the window is closed: then the question
               # after it.
               "answer Close"]
    process, record, home = world.start("batch", actions)
    process.communicate(timeout=180)
    check(process.returncode == 0, f"exit status {process.returncode} after the batches")
    records = world.records(record)
    calls = page_calls(records)
    logs = [args[0] for name, args in calls if name == "add_log_entry"]
    endings = [args for name, args in calls if name == "reset_gui_after_complete"]
    check(len(endings) == 2 and endings[0][0] == "Installation Complete" and
          endings[1][0] == "Uninstallation Complete", f"the closing dialogs: {endings}")
    check(any(name == "update_progress" for name, _ in calls), "progress reaches the page")
    check(not (home / "AppData/Roaming/SketchUp/SketchUp 2024/SketchUp/Plugins/kelvora_align.rb")
          .exists(), "the removal removed the tool")
    # The taskbar button follows each batch: its progress while it runs, up to the whole, and no
    # progress once it has ended. (Whether a taskbar shows it, and the flash, Wine cannot show.)
    desktop = [json.loads(line) for line in
               (world.root / "batch" / "desktop.jsonl").read_text().splitlines()]
    states = [d["state"] for d in desktop if d["call"] == "taskbar_state"]
    values = [d["done"] for d in desktop if d["call"] == "taskbar_value"]
    check(states.count("none") == 2 and states[-1] == "none" and "normal" in states and
          "error" not in states, f"the taskbar's states: {states}")
    check(values and values == sorted(values[:values.index(1000) + 1]) + values[values.index(1000) + 1:]
          and 1000 in values, f"the taskbar's progress: {values}")
    # The same batch from kelvora-tools.exe on a home of its own: the same lines, in order.
    cli = pathlib.Path(world.program).parent / "kelvora-tools.exe"
    cli_home = world.home("batch_cli")
    env = dict(os.environ)
    name = "batch_cli"
    lines = ["@echo off",
             f'set "USERPROFILE={windows_path(cli_home)}"',
             f'set "APPDATA={windows_path(cli_home / "AppData/Roaming")}"',
             f'set "PROGRAMFILES={windows_path(world.root / name / "Program Files")}"',
             f'set "ProgramW6432={windows_path(world.root / name / "Program Files")}"',
             f'set "KELVORA_TOOLS_SERVER={world.origin}"',
             f'set "SSL_CERT_FILE={windows_path(world.ca)}"',
             f'"{windows_path(cli)}" install --years 2024 --tools align --jsonl',
             f'"{windows_path(cli)}" uninstall --years 2024 --tools align --jsonl']
    bat = world.root / name / "run.bat"
    bat.write_text("\r\n".join(lines) + "\r\n")
    done = subprocess.run([WINE, "cmd.exe", "/c", windows_path(bat)], env=env,
                          capture_output=True, timeout=180)
    cli_logs = [json.loads(line)["args"][0] for line in done.stdout.decode().splitlines()
                if line.startswith('{"function":"add_log_entry"')]

    def plain(lines, home_path):
        return [line.replace(windows_path(home_path), "HOME") for line in lines]
    check(plain(logs, home) == plain(cli_logs, cli_home) and logs,
          "the window's log lines are the command line's, once each and in order:\n" +
          "\n".join(f"{a!r} | {b!r}" for a, b in zip(plain(logs, home), plain(cli_logs, cli_home))
                    if a != b)[:3000])


def close_during_batch(world):
    """Closing during a batch asks first; after "Cancel and close" the process ends with status 0
    when the batch has, and the tool keeps what it had."""
    world.register(world.runtime)
    actions = [call(1, "run_installation_from_js", [2024], ["slow"]), "wait_reply 1",
               "wait_script update_progress", "close", "answer Cancel and close"]
    process, record, home = world.start("close", actions)
    process.communicate(timeout=180)
    check(process.returncode == 0, f"exit status {process.returncode} after cancel and close")
    records = world.records(record)
    questions = [r for r in records if r["event"] == "question"]
    check(questions and any("is still running" in t for t in questions[0]["texts"]),
          f"the question: {questions}")
    plugins = home / "AppData/Roaming/SketchUp/SketchUp 2024/SketchUp/Plugins"
    check(not (plugins / "kelvora_slow.rb").exists(), "the cancelled tool was not installed")
    check(not [p for p in plugins.iterdir() if p.name.startswith(".kelvora")],
          "no staging folder is left")


def close_when_batch_ends(world):
    """The batch ends while the close question shows: the question is withdrawn and asked again in
    the words of what has ended; "Close" closes, and the tool is installed."""
    world.register(world.runtime)
    actions = [call(1, "run_installation_from_js", [2024], ["slow"]), "wait_reply 1",
               "wait_script update_progress", "close", "see is still running",
               "touch " + windows_path(world.release), "wait_script reset_gui_after_complete",
               "answer Close"]
    process, record, home = world.start("close_after", actions)
    process.communicate(timeout=180)
    check(process.returncode == 0, f"exit status {process.returncode} after Close")
    records = world.records(record)
    check("timed_out" not in [r["event"] for r in records], f"timed out: {records[-3:]}")
    questions = [r for r in records if r["event"] == "question"]
    check(len(questions) == 2 and "The installation has finished. Close the window?" in
          questions[1]["texts"] and "Cancel and close" not in questions[1]["texts"],
          f"the questions: {questions}")
    plugins = home / "AppData/Roaming/SketchUp/SketchUp 2024/SketchUp/Plugins"
    check((plugins / "kelvora_slow.rb").exists(), "the batch that ended behind it installed")


def language(world):
    """A German user: Windows's preferred UI language (which Wine takes from the locale) is the
    page's, and the window's own boxes speak it; the log and the program's own words stay."""
    world.register(world.runtime)
    german = {"LC_ALL": "de_DE.UTF-8"}
    process, record, _ = world.start("german", [call(1, "get_language"), "wait_reply 1", "close"],
                                     extra=german)
    process.communicate(timeout=120)
    answer = replies(world.records(record)).get(1, {})
    check(answer.get("value", {}).get("language") == "de" and
          answer.get("value", {}).get("system") == "de", f"the German user's language: {answer}")
    startup_box(world, "german_no_runtime", None,
                ["Für dieses Fenster wird die Microsoft Edge WebView2 Runtime benötigt",
                 "no Microsoft Edge WebView2 Runtime is registered"],
                extra=german, title="Fehler beim Start")


def startup_box(world, name, runtime, expected, program=None, extra=None, title="Startup Error"):
    world.register(runtime)
    for attempt in (1, 2):
        process, record, _ = world.start(f"{name}_{attempt}", ["close"], program, extra)
        shown = subprocess.run([WINE, windows_path(world.window_text), title],
                               capture_output=True, timeout=120)
        _, errors = process.communicate(timeout=120)
        # Wine made no window for it at all (its desktop was not there in time): the program
        # said so, and the box is looked for once more. Its words are what this test reads.
        if shown.returncode == 0 or b"The error box could not be shown" not in errors:
            break
        print(f"{name}: Wine showed no box: {errors.decode(errors='replace')[-300:]!r}",
              flush=True)
    check(shown.returncode == 0, f"{name}: no {title} box (the reader's status "
          f"{shown.returncode}: {shown.stderr.decode(errors='replace')[-2000:]!r}; the program's "
          f"error output: {errors.decode(errors='replace')[-2000:]!r})")
    text = " ".join(json.loads(shown.stdout.decode() or "{}").get("texts", []))
    for words in expected:
        check(words in text, f"{name}: the box says {words!r}: {text!r}")
    check(process.returncode == 1, f"{name}: exit status {process.returncode}")
    check(not any(r["event"] == "controller" for r in world.records(record)),
          f"{name}: nothing else was done")


def own_prefix(server_dir):
    """A Wine prefix of this test's own: the shared one's desktop was started without a display,
    and no window can be made there."""
    prefix = pathlib.Path(server_dir).parent / "wine-window-prefix"
    os.environ["WINEPREFIX"] = str(prefix)
    if not (prefix / "system.reg").exists():
        # Without 32-bit Wine, wineboot fails on syswow64 yet makes a prefix that serves.
        subprocess.run([WINE, "wineboot", "-i"], capture_output=True, timeout=300)
        subprocess.run(["/usr/lib/wine/wineserver", "-w"], timeout=300)
    subprocess.run([WINE, "cmd.exe", "/c", "exit"], stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)


def main():
    program, stand_in, window_text, server_dir, tools_path = sys.argv[1:6]
    own_prefix(server_dir)
    world = World(program, stand_in, server_dir, tools_path)
    world.window_text = pathlib.Path(window_text)
    try:
        startup_and_operations(world)
        batch_from_page_calls(world)
        close_during_batch(world)
        close_when_batch_ends(world)
        language(world)
        startup_box(world, "no_runtime", None,
                    ["Microsoft Edge WebView2 Runtime is needed", "no Microsoft Edge WebView2 "
                     "Runtime is registered"])
        startup_box(world, "runtime_dll_missing", world.root / "Application" / "130.0.1.2",
                    ["Microsoft Edge WebView2 Runtime is needed", "could not be loaded"])
        lonely = world.root / "lonely"
        lonely.mkdir()
        os.symlink(program, lonely / "kelvora-tools-manager.exe")
        startup_box(world, "no_page", world.runtime,
                    ["HTML UI file not found", "html_kelvora_tools_installer.html"],
                    lonely / "kelvora-tools-manager.exe")
    finally:
        world.register(None)
        subprocess.run(["/usr/lib/wine/wineserver", "-k"], capture_output=True, timeout=60)
        if not failures:
            shutil.rmtree(world.root, ignore_errors=True)
    print(f"{len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
