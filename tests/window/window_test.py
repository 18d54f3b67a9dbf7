#!/usr/bin/python3
"""Drives the real program in a real window, as a person would, through AT-SPI.

Run under `tests/support/with_xvfb.sh SCREEN dbus-run-session`. Usage: window_test.py SCENARIO BUILD_APP_DIR ARTIFACTS
Scenarios: install_and_remove, close_during_batch, close_when_batch_ends, repair_interrupted,
files_changed,
batch_ends_behind, german_user,
slow_catalog, update_badge, cancel_download,
offline_removal, dropped_download, zoom_kept,
fit_small_screen (on a 1366x768 screen), fit_large_screen (1920x1080), module_missing,
page_missing, bad_server, no_display, installed_package (the program a package installed, BUILD_APP_DIR being /usr/bin).
"""
import json
import re
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# The build's values, from the environment that CTest gives.
TITLE = os.environ["KELVORA_WINDOW_TITLE"]
TOOLS_PATH = os.environ["KELVORA_TOOLS_PATH"]


def fail(message):
    print("FAIL: " + message, flush=True)
    sys.exit(1)


# Every wait is for an event; its time limit only turns a hang into a failure, and is made three
# times what an idle machine needs, since a test may share two cores with three others.
LIMIT_FACTOR = 3


def wait_for(what, predicate, timeout=30, step=0.2):
    end = time.time() + timeout * LIMIT_FACTOR
    while time.time() < end:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    fail("timed out waiting for " + what)


class World:
    """A test CA, the demo content on a local HTTPS server, and a sandbox home."""

    def __init__(self, app_dir):
        self.app_dir = app_dir
        self.tmp = tempfile.mkdtemp(prefix="kelvora-window-")
        self.root = os.path.join(self.tmp, "root")
        self.home = os.path.join(self.tmp, "home")
        certs = os.path.join(self.tmp, "certs")
        subprocess.run(["bash", os.path.join(SOURCE, "tests/server/make_certs.sh"), certs],
                       check=True)
        subprocess.run(["/usr/bin/python3", os.path.join(SOURCE, "scripts/make_demo.py"),
                        self.root, TOOLS_PATH], check=True)
        for year in (2024, 2025):
            os.makedirs(os.path.join(self.home, "Program Files", "SketchUp", "SketchUp %d" % year))
            os.makedirs(self.plugins(year))
        self.requests = os.path.join(self.tmp, "requests.log")
        open(self.requests, "w").close()
        self.server = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(SOURCE, "tests/server/https_server.py"),
             "--root", self.root, "--cert", os.path.join(certs, "server.pem"),
             "--key", os.path.join(certs, "server.key"), "--log", self.requests],
            stdout=subprocess.PIPE, text=True)
        port = self.server.stdout.readline().strip()
        self.env = dict(os.environ)
        self.env.update({
            "KELVORA_TOOLS_SERVER": "https://127.0.0.1:" + port,
            "SSL_CERT_FILE": os.path.join(certs, "ca.pem"),
            "USERPROFILE": self.home,
            "APPDATA": os.path.join(self.home, "AppData", "Roaming"),
            "PROGRAMFILES": os.path.join(self.home, "Program Files"),
        })

    def tools_folder(self):
        return os.path.join(self.root, TOOLS_PATH.strip("/"))

    def edit_catalog(self, change):
        """Changes the demo catalog: change(tool) for each tool entry."""
        path = os.path.join(self.tools_folder(), "kelvora-tools-list.json")
        with open(path) as f:
            document_ = json.load(f)
        for tool in document_["tools"]:
            change(tool)
        with open(path, "w") as f:
            json.dump(document_, f)

    def plugins(self, year):
        return os.path.join(self.home, "AppData", "Roaming", "SketchUp", "SketchUp %d" % year,
                            "SketchUp", "Plugins")

    def start(self, app_dir=None):
        # The accessibility bus and its registry are up before the program starts: a program
        # that finds no registry at its start never joins it, and could not be found at all.
        wait_for("the accessibility registry", accessibility_ready, 30)
        program = os.path.join(app_dir or self.app_dir, "kelvora-tools-manager")
        self.output = open(os.path.join(self.tmp, "program.out"), "w")
        return subprocess.Popen([program, "--ignored-argument"], env=self.env,
                                stdout=self.output, stderr=subprocess.STDOUT)

    def hold_download(self, tool_id, name):
        """The tool's archive comes in half, and the rest only once release(name) is called."""
        def change(tool):
            if tool["id"] == tool_id:
                tool["rbz_file"] = "hold=%s/%s" % (name, tool["rbz_file"])
        self.edit_catalog(change)

    def release(self, name):
        """Lets the answers that the server holds as hold=NAME go on."""
        os.makedirs(os.path.join(self.root, "held"), exist_ok=True)
        open(os.path.join(self.root, "held", name), "w").close()

    def wait_for_request(self, text, timeout=60):
        """Waits until the server has had a request whose path holds text."""
        def seen():
            with open(self.requests) as f:
                return any(text in line for line in f)
        wait_for("the server's request for " + text, seen, timeout, step=0.05)

    def catalog_requests(self):
        with open(self.requests) as f:
            return [line for line in f if "kelvora-tools-list.json" in line]

    def close(self):
        self.server.terminate()
        self.server.wait()
        shutil.rmtree(self.tmp, ignore_errors=True)


# --- AT-SPI: find things by role and accessible name, and act on them -----------------------

def atspi():
    import pyatspi
    return pyatspi


def accessibility_ready():
    try:
        atspi().Registry.getDesktop(0).childCount
        return True
    except Exception:
        return False


def find_all(node, role=None, name=None, prefix=None, found=None, depth=0):
    found = [] if found is None else found
    if node is None or depth > 40:
        return found
    try:
        node_role = node.getRoleName()
        node_name = node.name or ""
        count = node.childCount
    except Exception:
        return found
    if (role is None or node_role == role) and (name is None or node_name == name) and \
            (prefix is None or node_name.startswith(prefix)):
        found.append(node)
    for i in range(count):
        try:
            find_all(node.getChildAtIndex(i), role, name, prefix, found, depth + 1)
        except Exception:
            pass
    return found


def program_app():
    desktop = atspi().Registry.getDesktop(0)
    for app in desktop:
        if app is not None and app.name == "kelvora-tools-manager":
            return app
    return None


def program_frame():
    app = program_app()
    frames = find_all(app, role="frame", name=TITLE) if app else []
    return frames[0] if frames else None


def page_texts():
    """The text of every node of the page that has some."""
    texts = []
    for node in find_all(document()):
        try:
            text = node.queryText().getText(0, -1)
        except Exception:
            text = ""
        if text:
            texts.append(text)
    return texts


def page_says(words):
    return any(words in text for text in page_texts())


def download_progress():
    """How far the page's progress bar has come, when it shows any."""
    for bar in find_all(document(), role="progress bar"):
        try:
            value = bar.queryValue()
            if value.maximumValue > 1 and value.currentValue > 0:
                return value.currentValue / value.maximumValue
        except Exception:
            pass
    return None


# What the main button says: what the chosen tools undergo in the chosen versions.
MAIN_BUTTON = re.compile(r"^(Install|Update|Repair|Reinstall)( / (Install|Update|Repair))*$")


def main_button():
    """The button that installs, whatever it says for the selection."""
    def find():
        found = [b for b in find_all(document(), "push button") if MAIN_BUTTON.match(b.name or "")]
        return found[0] if found else None
    return wait_for("the install button", find, 30)


def document():
    frame = program_frame()
    docs = find_all(frame, role="document web") if frame else []
    return docs[0] if docs else None


def element(role, name=None, prefix=None, timeout=30):
    return wait_for("%s %s" % (role, name or prefix),
                    lambda: (find_all(document(), role, name, prefix) or [None])[0], timeout)


def is_checked(node):
    return node.getState().contains(atspi().STATE_CHECKED)


def is_enabled(node):
    return node.getState().contains(atspi().STATE_ENABLED)


def press(node):
    action = node.queryAction()
    action.doAction(0)


def set_checked(role_prefix, checked):
    box = element("check box", prefix=role_prefix)
    if is_checked(box) != checked:
        press(box)
    wait_for("check box " + role_prefix, lambda: is_checked(box) == checked, 10)


def dialog_text(title):
    """Waits for the page's closing dialog with this title; returns its message."""
    def find():
        for dialog in find_all(document(), role="dialog"):
            headings = find_all(dialog, role="heading", name=title)
            if headings:
                texts = find_all(dialog, role="paragraph")
                if texts:
                    return texts[0].queryText().getText(0, -1) or "?"
                return "?"
        return None
    return wait_for("dialog " + title, find, 60)


def dialog_button(name):
    """A button inside one of the page's open dialogs."""
    def find():
        for dialog in find_all(document(), role="dialog"):
            buttons = find_all(dialog, role="push button", name=name)
            if buttons:
                return buttons[0]
        return None
    return wait_for("dialog button " + name, find, 10)


def screenshot(path):
    time.sleep(1)  # let the window finish painting
    subprocess.run(["import", "-window", "root", path], check=False)


def window_id(title):
    """The X window with this title."""
    ids = subprocess.run(["xdotool", "search", "--name", "^%s$" % title.replace("(", "\\(")
                          .replace(")", "\\)")], capture_output=True, text=True).stdout.split()
    if not ids:
        fail("no window named " + title)
    return int(ids[0])


def delete_window(title):
    """Closes a window as a window manager does: WM_DELETE_WINDOW."""
    from Xlib import X, display, protocol
    d = display.Display()
    window = d.create_resource_object("window", window_id(title))
    protocols = d.intern_atom("WM_PROTOCOLS")
    delete = d.intern_atom("WM_DELETE_WINDOW")
    event = protocol.event.ClientMessage(window=window, client_type=protocols,
                                         data=(32, [delete, X.CurrentTime, 0, 0, 0]))
    window.send_event(event)
    d.flush()


def window_exists(title):
    result = subprocess.run(["xdotool", "search", "--onlyvisible", "--name",
                             "^%s$" % title.replace("(", "\\(").replace(")", "\\)")],
                            capture_output=True, text=True)
    return bool(result.stdout.split())


# --- Scenarios --------------------------------------------------------------------------------

def install_and_remove(world, artifacts):
    program = world.start()
    element("check box", prefix="SketchUp 2024")
    # Installed versions are chosen at first; leave 2025 out.
    set_checked("SketchUp 2025", False)
    set_checked("Kelvora Stairs", True)
    set_checked("Kelvora Materials", True)
    install = main_button()
    wait_for("install enabled", lambda: is_enabled(install), 10)
    press(install)
    message = dialog_text("Installation Complete")
    if message != "Successfully installed 2 tools.":
        fail("unexpected message: " + message)
    screenshot(os.path.join(artifacts, "window-installed.png"))
    for name in ("kelvora_stairs.rb", "kelvora_stairs/main.rb", "kelvora_materials/main.rb"):
        if not os.path.isfile(os.path.join(world.plugins(2024), name)):
            fail("not installed: " + name)
    if os.listdir(world.plugins(2025)):
        fail("2025 was not chosen but got files")
    data = os.path.join(world.home, "AppData", "Roaming", "Kelvora Tools",
                        "kelvora_materials_online", "materials.json")
    if not os.path.isfile(data):
        fail("the data package was not installed")
    press(dialog_button("OK"))

    # The batch unticked its tools: the removal is a new choice.
    set_checked("Kelvora Stairs", True)
    press(element("push button", name="Uninstall"))
    press(dialog_button("Uninstall"))
    message = dialog_text("Uninstallation Complete")
    if message != "Successfully uninstalled 1 tool.":
        fail("unexpected message: " + message)
    if os.path.exists(os.path.join(world.plugins(2024), "kelvora_stairs.rb")):
        fail("not removed")
    if not os.path.isfile(os.path.join(world.plugins(2024), "kelvora_materials.rb")):
        fail("removed a tool that was not chosen")
    press(dialog_button("OK"))

    delete_window(TITLE)
    status = program.wait(timeout=20 * LIMIT_FACTOR)
    if status != 0:
        fail("exit status %d after closing the window" % status)


def slow_download(world, tool_id, pause_ms):
    """Makes a tool's archive arrive slowly: ten pieces, pause_ms apart."""
    def change(tool):
        if tool["id"] == tool_id:
            tool["rbz_file"] = "slow=%d/%s" % (pause_ms, tool["rbz_file"])
    world.edit_catalog(change)


def program_button(name):
    """A button of the program's own native dialogs (not of the page)."""
    return wait_for("button " + name,
                    lambda: (find_all(program_app(), "push button", name) or [None])[0], 20)


def close_during_batch(world, artifacts):
    # An archive whose second half the server holds: the batch runs until it is closed.
    world.hold_download("kelvora_stairs", "close_during_batch")
    for year in (2024, 2025):
        with open(os.path.join(world.plugins(year), "kelvora_stairs.rb"), "w") as f:
            f.write("old loader")
    program = world.start()
    set_checked("Kelvora Stairs", True)
    press(main_button())
    world.wait_for_request("hold=close_during_batch/")
    # Closing asks first; keeping on working keeps the window, which asks again.
    delete_window(TITLE)
    press(program_button("Keep working"))
    if not window_exists(TITLE):
        fail("the window went although the user chose to keep working")
    delete_window(TITLE)
    screenshot(os.path.join(artifacts, "window-close-question.png"))
    press(program_button("Cancel and close"))
    wait_for("the window to go", lambda: not window_exists(TITLE), 10)
    status = program.wait(timeout=60 * LIMIT_FACTOR)
    if status != 0:
        fail("exit status %d" % status)
    # Cancelled: every version keeps what it had.
    for year in (2024, 2025):
        with open(os.path.join(world.plugins(year), "kelvora_stairs.rb")) as f:
            if f.read() != "old loader":
                fail("the cancelled batch changed %d" % year)
        if os.path.exists(os.path.join(world.plugins(year), "kelvora_stairs")):
            fail("the cancelled batch left new files in %d" % year)


def native_question(words):
    """The program's own question box (not the page) when its text holds words."""
    app = program_app()
    for i in range(app.childCount if app else 0):
        box = app.getChildAtIndex(i)
        if box is not None and box.name != TITLE:
            for node in find_all(box):
                try:
                    if words in (node.name or "") or words in node.queryText().getText(0, -1):
                        return box
                except Exception:
                    pass
    return None


def close_when_batch_ends(world, artifacts):
    """The batch ends while the close question shows: the question is asked again in the words of
    what has ended, and Close closes the window."""
    world.hold_download("kelvora_stairs", "close_when_batch_ends")
    program = world.start()
    set_checked("Kelvora Stairs", True)
    press(main_button())
    world.wait_for_request("hold=close_when_batch_ends/")
    delete_window(TITLE)
    wait_for("the close question", lambda: native_question("is still running"), 10)
    # The download ends while the question shows.
    world.release("close_when_batch_ends")
    box = wait_for("the question after the batch",
                   lambda: native_question("The installation has finished. Close the window?"), 30)
    if native_question("is still running"):
        fail("the question that no longer holds is still shown")
    screenshot(os.path.join(artifacts, "window-close-after-batch.png"))
    press(wait_for("Close", lambda: (find_all(box, "push button", "Close") or [None])[0], 10))
    wait_for("the window to go", lambda: not window_exists(TITLE), 10)
    status = program.wait(timeout=60 * LIMIT_FACTOR)
    if status != 0:
        fail("exit status %d" % status)
    if not os.path.isfile(os.path.join(world.plugins(2024), "kelvora_stairs", "main.rb")):
        fail("the batch that ended behind the question did not install its tool")


def batch_ends_behind(world, artifacts):
    """A batch that ends while another window has the focus: the window asks for attention (the
    urgency hint, read from the X server) until it is focused again."""
    from Xlib import X, Xutil, display
    world.hold_download("kelvora_stairs", "batch_ends_behind")
    record = os.path.join(world.tmp, "desktop.jsonl")
    world.env["KELVORA_TEST_DESKTOP_RECORD"] = record
    program = world.start()
    set_checked("Kelvora Stairs", True)
    press(main_button())
    world.wait_for_request("hold=batch_ends_behind/")
    # Another program's window takes the focus while the download runs.
    d = display.Display()
    other = d.screen().root.create_window(0, 0, 200, 100, 0, d.screen().root_depth)
    other.map()
    d.sync()
    wait_for("the other window mapped",
             lambda: other.get_attributes().map_state == X.IsViewable, 10, step=0.05)
    other.set_input_focus(X.RevertToParent, X.CurrentTime)
    d.sync()
    wait_for("the other window focused", lambda: d.get_input_focus().focus == other, 10,
             step=0.05)
    # Then the download ends, behind it.
    world.release("batch_ends_behind")
    dialog_text("Installation Complete")
    window = d.create_resource_object("window", window_id(TITLE))

    def urgent():
        hints = window.get_wm_hints()
        return bool(hints and hints.flags & Xutil.UrgencyHint)
    wait_for("the urgency hint", urgent, 10)
    with open(record) as f:
        calls = [json.loads(line)["call"] for line in f]
    if calls != ["urgency_hint", "notification"]:
        fail("the calls to the desktop: %r" % calls)
    # Focused again, it asks no more.
    window.set_input_focus(X.RevertToParent, X.CurrentTime)
    d.sync()
    wait_for("the urgency hint to go", lambda: not urgent(), 10)
    press(dialog_button("OK"))
    delete_window(TITLE)
    if program.wait(timeout=20 * LIMIT_FACTOR) != 0:
        fail("exit status after closing")


def german_user(world, artifacts):
    """A German user's window: the page in German, its choice of language kept for the next run;
    the log's lines stay the program's own."""
    world.env.update({"LANG": "de_DE.UTF-8", "LC_ALL": "", "LC_MESSAGES": "", "LANGUAGE": ""})
    program = world.start()
    wait_for("the German page", lambda: page_says("SketchUp-Versionen"), 30)
    element("check box", prefix="Kelvora Stairs")
    element("push button", name="Nur installierte")
    screenshot(os.path.join(artifacts, "window-german.png"))
    delete_window(TITLE)
    if program.wait(timeout=20 * LIMIT_FACTOR) != 0:
        fail("exit status after closing")
    # Chosen in the page, English is the next run's language.
    settings = os.path.join(world.home, "AppData", "Roaming", "Kelvora Tools", "window.json")
    with open(settings, "w") as f:
        json.dump({"zoom": 1.0, "language": "en"}, f)
    program = world.start()
    wait_for("the English page", lambda: page_says("SketchUp versions"), 30)
    delete_window(TITLE)
    if program.wait(timeout=20 * LIMIT_FACTOR) != 0:
        fail("exit status after closing")


def repair_interrupted(world, artifacts):
    """A version a killed run left half changed says so on its row; Repair puts it back."""
    loader = os.path.join(world.plugins(2024), "kelvora_stairs.rb")
    with open(loader, "w") as f:
        f.write("old loader")
    cli = os.path.join(world.app_dir, "kelvora-tools")
    # Killed at each step in turn until one leaves a change unfinished.
    for step in range(1, 40):
        subprocess.run([cli, "install", "--years", "2024", "--tools", "kelvora_stairs"],
                       env=dict(world.env, KELVORA_TEST_CRASH_AT=str(step)), capture_output=True)
        status = subprocess.run([cli, "status"], env=world.env, capture_output=True, text=True)
        if "needs attention" in status.stderr:
            break
    else:
        fail("no kill left an unfinished change")
    program = world.start()
    wait_for("the row's words", lambda: page_says("An installation was interrupted here."), 30)
    screenshot(os.path.join(artifacts, "window-needs-attention.png"))
    press(element("push button", name="Repair SketchUp 2024"))
    wait_for("the repair's line", lambda: page_says("Every SketchUp version is in order again."), 30)
    wait_for("the row in order", lambda: not page_says("An installation was interrupted here."), 10)
    with open(loader) as f:
        if f.read() != "old loader":
            fail("the repair did not put the old loader back")
    if [n for n in os.listdir(world.plugins(2024)) if n.startswith(".kelvora-staging")]:
        fail("the repair left a staging folder")
    delete_window(TITLE)
    if program.wait(timeout=20 * LIMIT_FACTOR) != 0:
        fail("exit status after closing")


def files_changed(world, artifacts):
    """A file changed since installation marks the row; Repair puts back what was installed, and
    "Verify files" then finds everything intact."""
    cli = os.path.join(world.app_dir, "kelvora-tools")
    done = subprocess.run([cli, "install", "--years", "2024", "--tools", "kelvora_stairs"],
                          env=world.env, capture_output=True, text=True)
    if done.returncode != 0:
        fail("the installation failed: " + done.stdout + done.stderr)
    main = os.path.join(world.plugins(2024), "kelvora_stairs", "main.rb")
    with open(main) as f:
        installed = f.read()
    with open(main, "w") as f:
        f.write(installed + " and a change")
    program = world.start()
    wait_for("the row's mark", lambda: page_says("Files changed since installation in 2024"), 30)
    screenshot(os.path.join(artifacts, "window-files-changed.png"))
    press(element("push button", name="Repair Kelvora Stairs"))
    dialog_text("Repair Complete")
    with open(main) as f:
        if f.read() != installed:
            fail("the repair did not put back what was installed")
    press(dialog_button("OK"))
    wait_for("the row in order", lambda: not page_says("Files changed since installation"), 10)
    press(element("push button", name="Verify files"))
    wait_for("the verification", lambda: page_says("Every installed tool is intact"), 30)
    delete_window(TITLE)
    if program.wait(timeout=20 * LIMIT_FACTOR) != 0:
        fail("exit status after closing")


def slow_catalog(world, artifacts):
    # The server holds the catalog (and everything else) half sent until the test lets it go:
    # the window, and what is installed, show while it is held.
    world.env["KELVORA_TOOLS_SERVER"] += "/hold=slow_catalog"
    write_old_stairs(world, 2024, "1.9.0")
    program = world.start()
    world.wait_for_request("kelvora-tools-list.json")
    wait_for("the window", lambda: window_exists(TITLE), 60, step=0.05)
    wait_for("the loading state", lambda: page_says("Loading the tool list"), 30)
    wait_for("the installed tool", lambda: page_says("Installed in SketchUp 2024 (v1.9.0)"), 30)
    screenshot(os.path.join(artifacts, "window-loading.png"))
    if page_says("Update available"):
        fail("an update shows before the tool list has come")
    world.release("slow_catalog")
    element("check box", prefix="Kelvora Stairs", timeout=30)
    # Once the list has come, the installed tool has its one row, with an update.
    wait_for("the update mark", lambda: page_says("Update available"), 10)
    texts = [t for t in page_texts() if "not in the current tool list" in t]
    if texts:
        fail("an installed tool shows as not in the list: %r" % texts)
    rows = len(find_all(document(), "check box", "Kelvora Stairs"))
    if rows != 1:
        fail("Kelvora Stairs has %d rows" % rows)
    delete_window(TITLE)
    if program.wait(timeout=20 * LIMIT_FACTOR) != 0:
        fail("exit status after closing")


def write_old_stairs(world, year, version, more=()):
    """An earlier version of Kelvora Stairs in a Plugins folder, with the program's record (which
    keeps the names it was installed with); `more` adds (year, version) pairs of other versions."""
    record = []
    for year, version in [(year, version)] + list(more):
        os.makedirs(os.path.join(world.plugins(year), "kelvora_stairs"), exist_ok=True)
        with open(os.path.join(world.plugins(year), "kelvora_stairs.rb"), "w") as f:
            f.write("# Kelvora Stairs " + version)
        with open(os.path.join(world.plugins(year), "kelvora_stairs", "main.rb"), "w") as f:
            f.write("# old")
        record.append({"year": year, "id": "kelvora_stairs", "name": "Kelvora Stairs",
                       "version": version,
                       "cleanup": {"plugins": ["kelvora_stairs.rb", "kelvora_stairs"],
                                   "data_docs": []}})
    data = os.path.join(world.home, "AppData", "Roaming", "Kelvora Tools")
    os.makedirs(data, exist_ok=True)
    with open(os.path.join(data, "installed.json"), "w") as f:
        json.dump({"installed": record}, f)


def update_badge(world, artifacts):
    """An old version in 2024 and the current one in 2025: the row says which is where, and the
    update changes 2024 only."""
    write_old_stairs(world, 2024, "1.9.0", more=[(2025, "2.0.1")])
    current = os.path.join(world.plugins(2025), "kelvora_stairs.rb")
    os.utime(current, (1_000_000_000, 1_000_000_000))
    program = world.start()
    element("check box", prefix="Kelvora Stairs")
    wait_for("the update mark", lambda: page_says("Update available"), 20)
    if not page_says("Installed in 2024: v1.9.0 \u00b7 2025: v2.0.1"):
        fail("the installed versions are not shown version by version")
    screenshot(os.path.join(artifacts, "window-update-available.png"))
    set_checked("Kelvora Stairs", True)
    # The page's tests read the summary; here the proof is that 2025 keeps its copy.
    button = wait_for("the Update button", lambda: (find_all(document(), "push button", "Update")
                                                    or [None])[0], 10)
    screenshot(os.path.join(artifacts, "window-per-version.png"))
    press(button)
    message = dialog_text("Update Complete")
    if message != "Updated Kelvora Stairs in SketchUp 2024.":
        fail("unexpected message: " + message)
    press(dialog_button("OK"))
    wait_for("the update mark to go", lambda: not page_says("Update available"), 20)
    with open(os.path.join(world.plugins(2024), "kelvora_stairs.rb")) as f:
        if "2.0.1" not in f.read():
            fail("the new version is not in place")
    if os.stat(current).st_mtime != 1_000_000_000:
        fail("the current copy in 2025 was written again")
    press(element("push button", name="Check for updates"))
    wait_for("the check's result", lambda: page_says("Everything is up to date \u2014 checked"), 30)
    screenshot(os.path.join(artifacts, "window-check-result.png"))
    delete_window(TITLE)
    if program.wait(timeout=20 * LIMIT_FACTOR) != 0:
        fail("exit status after closing")


def cancel_download(world, artifacts):
    # A large archive, held half way.
    import random
    import zipfile
    path = os.path.join(world.tools_folder(), "kelvora_stairs.rbz")
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as z:
        z.writestr("kelvora_stairs.rb", "# Kelvora Stairs 2.0.1\n")
        z.writestr("kelvora_stairs/blob.bin", random.Random(1).randbytes(30 << 20))
    world.hold_download("kelvora_stairs", "cancel_download")
    write_old_stairs(world, 2024, "1.9.0")
    program = world.start()
    set_checked("SketchUp 2025", False)
    set_checked("Kelvora Stairs", True)
    press(main_button())
    # Half of it has come, and the rest waits until the batch is cancelled.
    wait_for("the download's progress", download_progress, 60)
    screenshot(os.path.join(artifacts, "window-progress.png"))
    press(element("push button", name="Cancel"))
    message = dialog_text("Update Cancelled")
    if message != ("You cancelled the update. Nothing was changed: every version keeps "
                   "the files it had."):
        fail("unexpected message: " + message)
    screenshot(os.path.join(artifacts, "window-cancelled.png"))
    with open(os.path.join(world.plugins(2024), "kelvora_stairs.rb")) as f:
        if "1.9.0" not in f.read():
            fail("the cancelled update changed the installed version")
    leftovers = [n for n in os.listdir(world.plugins(2024)) if n.startswith(".kelvora-staging")]
    if leftovers:
        fail("staging folders left: %r" % leftovers)
    press(dialog_button("OK"))
    delete_window(TITLE)
    if program.wait(timeout=30 * LIMIT_FACTOR) != 0:
        fail("exit status after closing")


def offline_removal(world, artifacts):
    """No server: the tool list cannot load, and an installed tool can still be removed."""
    write_old_stairs(world, 2024, "1.9.0")
    world.env["KELVORA_TOOLS_SERVER"] = "https://127.0.0.1:1"
    program = world.start()
    wait_for("the failed load", lambda: page_says("No tools could be loaded"), 60)
    set_checked("Kelvora Stairs", True)
    uninstall = element("push button", name="Uninstall")
    wait_for("Uninstall enabled", lambda: is_enabled(uninstall), 10)
    screenshot(os.path.join(artifacts, "window-offline.png"))
    press(uninstall)
    press(dialog_button("Uninstall"))
    message = dialog_text("Uninstallation Complete")
    if message != "Successfully uninstalled 1 tool.":
        fail("unexpected message: " + message)
    for name in ("kelvora_stairs.rb", "kelvora_stairs"):
        if os.path.exists(os.path.join(world.plugins(2024), name)):
            fail("not removed: " + name)
    press(dialog_button("OK"))
    wait_for("the row to go", lambda: not find_all(document(), "check box", "Kelvora Stairs"), 10)
    delete_window(TITLE)
    if program.wait(timeout=20 * LIMIT_FACTOR) != 0:
        fail("exit status after closing")


def dropped_download(world, artifacts):
    """The server closes the connection part-way: the page says so in words, the old version stays,
    and Retry runs the tool again."""
    import random
    import zipfile
    path = os.path.join(world.tools_folder(), "kelvora_stairs.rbz")
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as z:
        z.writestr("kelvora_stairs.rb", "# Kelvora Stairs 2.0.1\n")
        z.writestr("kelvora_stairs/blob.bin", random.Random(1).randbytes(3 << 20))

    def change(tool):
        if tool["id"] == "kelvora_stairs":
            # Every try breaks off at 1.5 MB; the second waits until the test has seen the wait
            # before it.
            tool["rbz_file"] = "holdretry=dropped_download/drop=1500000/" + tool["rbz_file"]
    world.edit_catalog(change)
    write_old_stairs(world, 2024, "1.9.0")
    program = world.start()
    set_checked("SketchUp 2025", False)
    set_checked("Kelvora Stairs", True)
    press(main_button())
    wait_for("the retry", lambda: any(re.search(r"^Retrying in \d+ s \(attempt 2 of 4\)$", t)
                                      for t in page_texts()), 30, step=0.1)
    screenshot(os.path.join(artifacts, "window-retrying.png"))
    world.release("dropped_download")
    dialog_text("Update Failed")
    sentence = ("The download of Kelvora Stairs broke off after 1.5 MB; SketchUp 2024 keeps "
                "version 1.9.0.")
    wait_for("the plain sentence", lambda: page_says(sentence), 10)
    screenshot(os.path.join(artifacts, "window-dropped-download.png"))
    with open(os.path.join(world.plugins(2024), "kelvora_stairs.rb")) as f:
        if "1.9.0" not in f.read():
            fail("the broken download changed the installed version")
    requests = len([line for line in open(world.requests) if "kelvora_stairs.rbz" in line])
    press(dialog_button("Retry"))
    wait_for("the second request",
             lambda: len([line for line in open(world.requests) if "kelvora_stairs.rbz" in line])
             > requests, 20)
    dialog_text("Update Failed")
    press(dialog_button("OK"))
    delete_window(TITLE)
    if program.wait(timeout=20 * LIMIT_FACTOR) != 0:
        fail("exit status after closing")


def signed_repository(world, artifacts):
    """The demo's tool list signed by kelvora-publish, the program with its root: the header says
    Verified; an archive changed after signing is refused in plain words, the old version kept."""
    publish = os.path.join(world.app_dir, "kelvora-publish")
    keys = os.path.join(world.tmp, "keys")
    write_old_stairs(world, 2024, "1.9.0")
    for args in (["init", world.tools_folder(), "--keys", keys, "--root-keys", "1",
                  "--root-threshold", "1"], ["sign", world.tools_folder(), "--keys", keys]):
        subprocess.run([publish] + args, check=True, stdout=subprocess.DEVNULL)
    # The program as it is shipped: its files, and the maker's root beside them.
    app = tempfile.mkdtemp(prefix="kelvora-app-", dir=world.tmp)
    shutil.copy2(os.path.join(world.app_dir, "kelvora-tools-manager"), app)
    for name in os.listdir(world.app_dir):
        if name.endswith((".so", ".html", ".js", ".svg", ".ico")):
            os.symlink(os.path.join(world.app_dir, name), os.path.join(app, name))
    shutil.copy2(os.path.join(world.tools_folder(), "metadata", "1.root.json"),
                 os.path.join(app, "trusted-root.json"))
    archive = os.path.join(world.tools_folder(), "kelvora_stairs.rbz")
    with open(archive, "r+b") as f:
        f.seek(100)
        byte = f.read(1)
        f.seek(100)
        f.write(bytes([byte[0] ^ 1]))
    program = world.start(app)
    wait_for("Verified in the header", lambda: page_says("Verified"), 30)
    screenshot(os.path.join(artifacts, "window-verified.png"))
    set_checked("SketchUp 2025", False)
    set_checked("Kelvora Stairs", True)
    press(main_button())
    dialog_text("Update Failed")
    sentence = ("The download of Kelvora Stairs does not match what Kelvora signed; SketchUp "
                "2024 keeps version 1.9.0.")
    wait_for("the plain sentence", lambda: page_says(sentence), 10)
    screenshot(os.path.join(artifacts, "window-not-as-signed.png"))
    with open(os.path.join(world.plugins(2024), "kelvora_stairs.rb")) as f:
        if "1.9.0" not in f.read():
            fail("the archive not as signed changed the installed version")
    press(dialog_button("OK"))
    delete_window(TITLE)
    if program.wait(timeout=20 * LIMIT_FACTOR) != 0:
        fail("exit status after closing")


def zoom_kept(world, artifacts):
    """Ctrl+plus, Ctrl+minus and Ctrl+0 zoom the page, and the next run starts at that zoom."""
    settings = os.path.join(world.home, "AppData", "Roaming", "Kelvora Tools", "window.json")

    def kept():
        try:
            with open(settings) as f:
                return json.load(f).get("zoom")
        except (OSError, ValueError):
            return None

    def width():
        return element("push button", name="Check for updates").queryComponent().getExtents(0).width

    def keys(*names):
        (_, _, _, _), window_id = window_geometry(TITLE)
        subprocess.run(["xdotool", "windowfocus", "--sync", window_id], check=False)
        for name in names:
            subprocess.run(["xdotool", "key", "--clearmodifiers", name], check=True)
            time.sleep(0.3)

    program = world.start()
    element("check box", prefix="Kelvora Stairs")
    plain = width()
    keys("ctrl+plus", "ctrl+plus", "ctrl+plus", "ctrl+minus")
    wait_for("the zoom kept", lambda: kept() == 1.25, 10)
    wait_for("the page zoomed", lambda: width() > plain * 1.15, 10)
    screenshot(os.path.join(artifacts, "window-zoom-125.png"))
    delete_window(TITLE)
    if program.wait(timeout=20 * LIMIT_FACTOR) != 0:
        fail("exit status after closing")

    program = world.start()
    element("check box", prefix="Kelvora Stairs")
    wait_for("the next run at the same zoom", lambda: abs(width() - plain * 1.25) <= 3, 10)
    keys("ctrl+0")
    wait_for("the zoom back at 100 %", lambda: kept() == 1, 10)
    wait_for("the page at 100 %", lambda: abs(width() - plain) <= 1, 10)
    delete_window(TITLE)
    if program.wait(timeout=20 * LIMIT_FACTOR) != 0:
        fail("exit status after closing")


def window_geometry(title):
    """(x, y, width, height) of the window, as the X server has it."""
    ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--name",
                          "^%s$" % title.replace("(", "\\(").replace(")", "\\)")],
                         capture_output=True, text=True).stdout.split()
    if not ids:
        fail("no window named " + title)
    from Xlib import display
    d = display.Display()
    window = d.create_resource_object("window", int(ids[0]))
    geometry = window.get_geometry()
    origin = window.translate_coords(d.screen().root, 0, 0)
    return (-origin.x, -origin.y, geometry.width, geometry.height), ids[0]


def fit_small_screen(world, artifacts, screen=(1366, 768)):
    """A 1366x768 laptop screen (or another small one): the whole window fits, what it shows can
    be reached, and the installed versions are in sight."""
    program = world.start()
    element("check box", prefix="Kelvora Stairs")
    (x, y, width, height), window_id = window_geometry(TITLE)
    print("window %dx%d at %d,%d on a %dx%d screen" % ((width, height, x, y) + screen), flush=True)
    if x < 0 or y < 0 or x + width > screen[0] or y + height > screen[1]:
        fail("the window does not fit the screen: %dx%d at %d,%d" % (width, height, x, y))
    for year in (2024, 2025):
        extents = element("check box", name="SketchUp %d" % year).queryComponent().getExtents(0)
        if extents.y < 0 or extents.y + extents.height > screen[1]:
            fail("SketchUp %d is out of sight: %r" % (year, (extents.y, extents.height)))
    # Every button and the log lie on the screen.
    for node in find_all(document(), role="push button") + \
            find_all(document(), role="log") + find_all(document(), role="check box"):
        try:
            extents = node.queryComponent().getExtents(0)  # desktop coordinates
        except Exception:
            continue
        if extents.width == 0:
            continue  # hidden
        if extents.y + extents.height > screen[1] or extents.x + extents.width > screen[0]:
            # A list may scroll; what it holds need not all be in view at once.
            if node.getRoleName() != "check box":
                fail("%s %r lies off the screen: %r" % (node.getRoleName(), node.name,
                                                        (extents.x, extents.y, extents.width,
                                                         extents.height)))
    # The names are the versions' and tools' own; their state is the description.
    box = element("check box", name="SketchUp 2024")
    if box.description != "Installed":
        fail("SketchUp 2024 is described as %r" % box.description)
    stairs = element("check box", name="Kelvora Stairs")
    if "v2.0.1" not in stairs.description:
        fail("Kelvora Stairs is described as %r" % stairs.description)
    if find_all(document(), role="log") == []:
        fail("the log is not a log region")
    element("push button", name="Open log folder")
    screenshot(os.path.join(artifacts, "window-%dx%d.png" % screen))
    # The window cannot be made smaller than the page lays itself out for.
    subprocess.run(["xdotool", "windowsize", window_id, "600", "400"], check=True)
    time.sleep(1)
    (_, _, least_width, least_height), _ = window_geometry(TITLE)
    # The least size the page lays itself out for, or the screen's room where that is less.
    if least_width < min(760, width) or least_height < min(560, height):
        fail("the window was made %dx%d, below 760x560" % (least_width, least_height))
    delete_window(TITLE)
    if program.wait(timeout=20 * LIMIT_FACTOR) != 0:
        fail("exit status after closing")


def fit_large_screen(world, artifacts):
    """A 1920x1080 screen: the window takes a share of it, not the least size it could."""
    program = world.start()
    element("check box", prefix="Kelvora Stairs")
    (x, y, width, height), _ = window_geometry(TITLE)
    print("window %dx%d at %d,%d on a 1920x1080 screen" % (width, height, x, y), flush=True)
    if not 1300 <= width <= 1600 or x + width > 1920 or y + height > 1080:
        fail("the window is %dx%d at %d,%d on a 1920x1080 screen" % (width, height, x, y))
    screenshot(os.path.join(artifacts, "window-1920x1080.png"))
    delete_window(TITLE)
    if program.wait(timeout=20 * LIMIT_FACTOR) != 0:
        fail("exit status after closing")


def dismiss_startup_box(program):
    """Presses Return in the box, as a person would, and expects exit status 1."""
    subprocess.run(["xdotool", "search", "--name", "^Startup Error$", "windowfocus", "--sync",
                    "key", "Return"], check=True)
    status = program.wait(timeout=20 * LIMIT_FACTOR)
    if status != 1:
        fail("exit status %d, not 1" % status)


def startup_box(world, artifacts, missing):
    app = tempfile.mkdtemp(prefix="kelvora-app-", dir=world.tmp)
    for name in ("kelvora-tools-manager", "libkelvora-webview.so",
                 "html_kelvora_tools_installer.html", "kelvora_logo.svg"):
        if name != missing:
            shutil.copy2(os.path.join(world.app_dir, name), app)
    program = world.start(app)
    wait_for("the start-up box", lambda: window_exists("Startup Error"), 20)
    if missing == "html_kelvora_tools_installer.html":
        path = os.path.join(app, missing)
        desktop = atspi().Registry.getDesktop(0)
        texts = []
        for a in desktop:
            if a is not None and a.name == "kelvora-tools-manager":
                texts += [n.name for n in find_all(a, role="label")]
        if not any("HTML UI file not found:\n" + path + "\n" in t for t in texts):
            fail("the box does not show the full path: %r" % texts)
    screenshot(os.path.join(artifacts, "startup-error-%s.png" % missing.split(".")[0]))
    if window_exists(TITLE):
        fail("the main window came before the box")
    dismiss_startup_box(program)
    if world.catalog_requests():
        fail("the catalog was requested before the box")


def bad_server(world, artifacts):
    world.env["KELVORA_TOOLS_SERVER"] = "http://127.0.0.1:1"
    program = world.start()
    wait_for("the start-up box", lambda: window_exists("Startup Error"), 20)
    if window_exists(TITLE):
        fail("the main window came before the box")
    dismiss_startup_box(program)


def no_display(world, artifacts):
    env = dict(world.env)
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    result = subprocess.run([os.path.join(world.app_dir, "kelvora-tools-manager")], env=env,
                            capture_output=True, text=True, timeout=30)
    if result.returncode != 1 or "no graphical display" not in result.stderr:
        fail("no display: %d %r" % (result.returncode, result.stderr))


def installed_package(world, artifacts):
    """The program as a package installed it: the window shows the catalog's tools."""
    program = world.start()
    element("check box", prefix="SketchUp 2024")
    element("check box", prefix="Kelvora Stairs")
    screenshot(os.path.join(artifacts, "window-installed-package.png"))
    delete_window(TITLE)
    status = program.wait(timeout=20 * LIMIT_FACTOR)
    if status != 0:
        fail("exit status %d after closing the window" % status)


def tell_what_was_seen(world, artifacts, scenario):
    """After a failure: the program's output, the page's nodes, and a picture of the screen."""
    try:
        world.output.flush()
        with open(os.path.join(world.tmp, "program.out")) as f:
            print("--- the program's output (its end):\n" + "".join(f.readlines()[-40:]), flush=True)
    except Exception:
        pass
    try:
        app, frame, doc = program_app(), program_frame(), document()
        print("--- program in AT-SPI: %s, frame: %s, document: %s" % (
            app is not None, frame is not None, doc is not None), flush=True)
        if app is not None:
            print("--- its nodes: " + ", ".join("%s %r" % (n.getRoleName(), n.name)
                                             for n in find_all(app)[:30]), flush=True)
    except Exception as error:
        print("--- AT-SPI could not be asked: %s" % error, flush=True)
    try:
        nodes = ["%s %r" % (node.getRoleName(), node.name) for node in find_all(document())
                 if node.name]
        print("--- named nodes of the page:\n" + "\n".join(nodes[:80]), flush=True)
    except Exception as error:
        print("--- the page's nodes could not be read: %s" % error, flush=True)
    try:
        screenshot(os.path.join(artifacts, "failed-%s.png" % scenario))
    except Exception:
        pass


def main():
    scenario, app_dir, artifacts = sys.argv[1], sys.argv[2], sys.argv[3]
    os.makedirs(artifacts, exist_ok=True)
    world = World(app_dir)
    try:
        if scenario == "install_and_remove":
            install_and_remove(world, artifacts)
        elif scenario == "close_during_batch":
            close_during_batch(world, artifacts)
        elif scenario == "close_when_batch_ends":
            close_when_batch_ends(world, artifacts)
        elif scenario == "batch_ends_behind":
            batch_ends_behind(world, artifacts)
        elif scenario == "german_user":
            german_user(world, artifacts)
        elif scenario == "repair_interrupted":
            repair_interrupted(world, artifacts)
        elif scenario == "files_changed":
            files_changed(world, artifacts)
        elif scenario == "slow_catalog":
            slow_catalog(world, artifacts)
        elif scenario == "update_badge":
            update_badge(world, artifacts)
        elif scenario == "cancel_download":
            cancel_download(world, artifacts)
        elif scenario == "offline_removal":
            offline_removal(world, artifacts)
        elif scenario == "dropped_download":
            dropped_download(world, artifacts)
        elif scenario == "signed_repository":
            signed_repository(world, artifacts)
        elif scenario == "zoom_kept":
            zoom_kept(world, artifacts)
        elif scenario == "fit_small_screen":
            fit_small_screen(world, artifacts)
        elif scenario == "fit_netbook_screen":
            fit_small_screen(world, artifacts, (1024, 600))
        elif scenario == "fit_large_screen":
            fit_large_screen(world, artifacts)
        elif scenario == "module_missing":
            startup_box(world, artifacts, "libkelvora-webview.so")
        elif scenario == "page_missing":
            startup_box(world, artifacts, "html_kelvora_tools_installer.html")
        elif scenario == "bad_server":
            bad_server(world, artifacts)
        elif scenario == "no_display":
            no_display(world, artifacts)
        elif scenario == "installed_package":
            installed_package(world, artifacts)
        else:
            fail("unknown scenario " + scenario)
    except SystemExit as failure:
        if failure.code:
            tell_what_was_seen(world, artifacts, scenario)
        raise
    finally:
        world.close()
    print("PASS: " + scenario)


if __name__ == "__main__":
    main()
