#!/usr/bin/env python3
"""The Windows release under Wine, in a fresh Wine prefix: the setup program installs silently for
the user (files, Start menu shortcut, registration, PATH), the installed programs run from the new
PATH, a setup over an older version replaces it with one registration, the silent uninstaller
removes all it made and restores PATH exactly while the user's data and Plugins folders stay, and
the portable .zip's programs run from an unpacked folder.

Usage: installer_test.py BUILD_DIR VERSION
"""
import os
import pathlib
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import zipfile

WINE = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver"
KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\KelvoraToolsManager"
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL: " + what, flush=True)


def wine(*args, timeout=300):
    # Through a file, not a pipe: Wine's helper processes inherit it and outlive the command.
    with tempfile.TemporaryFile() as out:
        done = subprocess.run([WINE] + list(args), stdout=out, stderr=subprocess.DEVNULL,
                              timeout=timeout)
        out.seek(0)
        return done.returncode, out.read().decode("utf-8", "replace")


def wait():
    subprocess.run([WINESERVER, "-w"], timeout=300)


def reg(*args, allowed=(0,)):
    """Runs Wine's reg with these arguments: (status, output). A status outside `allowed` is a
    failure of the test; reg is run once more first, since Wine's own start of reg.exe can fail
    while an earlier wine server ends."""
    for _ in range(2):
        status, out = wine("reg", *args)
        if status in allowed:
            return status, out
    raise RuntimeError(f"reg {' '.join(args)} failed with status {status}: {out}")


def query(key, value):
    # 1: no such key or value.
    status, out = reg("query", key, "/v", value, allowed=(0, 1))
    if status != 0:
        return None
    for line in out.splitlines():
        parts = line.strip().split(None, 2)
        if len(parts) >= 2 and parts[0] == value:
            return parts[2] if len(parts) == 3 else ""
    return None


def import_path(work, kind, value):
    """Sets the user's PATH (kind "REG_SZ" or "REG_EXPAND_SZ"), or deletes it (value None),
    through a UTF-16 .reg file: a command line cannot carry 32,000 characters."""
    if value is None:
        reg("delete", r"HKCU\Environment", "/v", "Path", "/f", allowed=(0, 1))
        return
    if kind == "REG_SZ":
        data = '"' + value.replace("\\", "\\\\").replace('"', '\\"') + '"'
    else:
        data = "hex(2):" + ",".join("%02x" % b for b in (value + "\0").encode("utf-16-le"))
    text = ("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Environment]\r\n"
            '"Path"=' + data + "\r\n")
    reg_file = work / "path.reg"
    reg_file.write_bytes(b"\xff\xfe" + text.encode("utf-16-le"))
    reg("import", str(reg_file))


def exported_path(work):
    """The user's PATH as the registry holds it: (kind, value), or None when there is none."""
    out = work / "environment.reg"
    out.unlink(missing_ok=True)
    reg("export", r"HKCU\Environment", str(out), "/y")
    raw = out.read_bytes()
    text = raw.decode("utf-16") if raw[:2] == b"\xff\xfe" else raw.decode("utf-8", "replace")
    lines = text.replace("\\\r\n", "").replace("\\\n", "").splitlines()
    for line in lines:
        if line.lower().startswith('"path"='):
            data = line[len('"path"='):].strip()
            if data.startswith("hex(2):"):
                hex_bytes = bytes(int(h, 16) for h in data[7:].replace(" ", "").split(",") if h)
                return "REG_EXPAND_SZ", hex_bytes.decode("utf-16-le").rstrip("\0")
            if data.startswith("str(2):"):
                data = data[7:]
                kind = "REG_EXPAND_SZ"
            else:
                kind = "REG_SZ"
            return kind, data[1:-1].replace('\\"', '"').replace("\\\\", "\\")
    return None


def uninstall_in_place(work, windows_folder):
    """Runs the uninstaller where it is and waits for it, so that its exit status is its own
    (without _?= it copies itself away and returns at once). _?= takes the folder unquoted, which
    only a batch file can pass."""
    batch = work / "uninstall.bat"
    batch.write_text(f'"{windows_folder}\\uninstall.exe" /S _?={windows_folder}\r\n'
                     "exit /b %errorlevel%\r\n")
    status, _ = wine("cmd", "/c", str(batch))
    return status


def entries_naming(value, folder):
    return [e for e in value.split(";") if e.rstrip("\\").lower() == folder.lower()]


def path_table(work, setup, folder, windows_folder):
    """Each kind of user PATH comes back byte for byte after an install and an uninstall, with
    the folder on it exactly once in between."""
    rows = [
        ("none", None, None),
        ("short", "REG_EXPAND_SZ", r"C:\Tools;%USERPROFILE%\bin"),
        ("3,000 characters", "REG_EXPAND_SZ",
         ";".join("C:\\SDK\\tool%05d\\bin" % i for i in range(160))[:3000]),
        ("32,000 characters", "REG_EXPAND_SZ",
         ";".join("C:\\SDK\\tool%05d\\bin" % i for i in range(1700))[:32000]),
        ("REG_SZ", "REG_SZ", r"C:\Plain;D:\Also plain"),
        ("REG_EXPAND_SZ with %USERPROFILE%", "REG_EXPAND_SZ",
         r"%USERPROFILE%\.cargo\bin;%SystemRoot%\system32"),
        ("the folder there already, with a trailing backslash", "REG_EXPAND_SZ",
         r"C:\Tools;" + windows_folder + "\\"),
    ]
    for name, kind, value in rows:
        import_path(work, kind, value)
        before = exported_path(work)
        check(before == (None if value is None else (kind, value)),
              f"PATH {name}: set as asked ({str(before)[:120]})")
        status, _ = wine(str(setup), "/S")
        check(status == 0, f"PATH {name}: the setup's exit status {status}")
        during = exported_path(work)
        check(during is not None and len(entries_naming(during[1], windows_folder)) == 1,
              f"PATH {name}: the folder is on it once ({str(during)[-200:]})")
        if before is not None and during is not None:
            check(during[0] == before[0], f"PATH {name}: its kind is kept ({during[0]})")
        uninstall_in_place(work, windows_folder)
        after = exported_path(work)
        check(after == before,
              f"PATH {name}: byte for byte as it was ({str(before)[-120:]!r} -> {str(after)[-120:]!r})")


def while_running(work, setup, older, folder, windows_folder):
    """A setup or an uninstaller with kelvora-tools.exe running from the install folder fails
    silently with a non-zero status and changes no file; once it has ended, the setup succeeds."""
    wine(str(older), "/S")
    installed = {p.name: (p.stat().st_ino, p.stat().st_ctime_ns) for p in folder.iterdir()}
    # A command that runs until it is ended: the tool list from a server that never answers.
    silent = socket.socket()
    silent.bind(("127.0.0.1", 0))
    silent.listen(4)
    env = dict(os.environ, KELVORA_TOOLS_SERVER="https://localhost:%d" % silent.getsockname()[1])
    # Started by its Windows name, as a user starts it (by its Unix name Wine shows it on Z:).
    running = subprocess.Popen([WINE, windows_folder + "\\kelvora-tools.exe", "tools"], env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        for _ in range(100):
            status, _ = wine(str(folder / "kelvora-tools.exe"), "setup-running", windows_folder)
            if status == 5:
                break
            time.sleep(0.2)
        check(status == 5, f"the running copy is seen: {status}")
        status, _ = wine(str(setup), "/S")
        check(status == 5, f"the setup over a running copy fails: {status}")
        now = {p.name: (p.stat().st_ino, p.stat().st_ctime_ns) for p in folder.iterdir()}
        check(now == installed, "no installed file changed while it ran")
        check(query(KEY, "DisplayVersion") == "2.9.0", "the older version stays registered")
        status = uninstall_in_place(work, windows_folder)
        check(status == 5, f"the uninstaller leaves a running copy alone: {status}")
        check((folder / "kelvora-tools.exe").is_file() and query(KEY, "DisplayName") is not None,
              "nothing was uninstalled while it ran")
    finally:
        running.kill()
        running.wait()
        silent.close()
    status, _ = wine(str(setup), "/S")
    check(status == 0 and query(KEY, "DisplayVersion") != "2.9.0",
          f"with the program ended, the setup succeeds: {status}")
    check(uninstall_in_place(work, windows_folder) == 0, "and the uninstaller too")


def main():
    build, version = pathlib.Path(sys.argv[1]).resolve(), sys.argv[2]
    release = build / "release"
    setup = release / f"Kelvora-Tools-Manager-{version}-setup.exe"
    portable = release / f"Kelvora-Tools-Manager-{version}-portable.zip"
    work = pathlib.Path(tempfile.mkdtemp(prefix="kelvora-setup-"))
    os.environ["WINEPREFIX"] = str(work / "prefix")
    os.environ["WINEDEBUG"] = "-all"
    # Wine's menu builder reads a new shortcut's program for its icon, some time after the setup
    # that made it: a setup right after it could then not replace that program, and stops.
    os.environ["WINEDLLOVERRIDES"] = "winebrowser.exe=d;winemenubuilder.exe=d"
    try:
        started = time.time()
        wine("wineboot", "-i")
        wait()
        print(f"a fresh prefix in {time.time() - started:.1f} s", flush=True)
        user = os.environ.get("USER") or "root"
        profile = pathlib.Path(os.environ["WINEPREFIX"]) / "drive_c" / "users" / user
        folder = profile / "AppData/Local/Programs/Kelvora Tools Manager"
        windows_folder = f"C:\\users\\{user}\\AppData\\Local\\Programs\\Kelvora Tools Manager"
        # The user's own PATH, and what a user of SketchUp has: data and a tool in Plugins.
        reg("add", r"HKCU\Environment", "/v", "Path", "/t", "REG_EXPAND_SZ", "/d",
            r"C:\Tools;%USERPROFILE%\bin", "/f")
        path_before = query(r"HKCU\Environment", "Path")
        data = profile / "AppData/Roaming/Kelvora Tools"
        data.mkdir(parents=True)
        (data / "installed.json").write_text('{"installed": []}')
        plugins = profile / "AppData/Roaming/SketchUp/SketchUp 2024/SketchUp/Plugins"
        plugins.mkdir(parents=True)
        (plugins / "kelvora_align.rb").write_text("a tool")

        # An older version first, made from the same files.
        older = work / "older-setup.exe"
        staged = release / f"Kelvora-Tools-Manager-{version}"
        subprocess.run(["makensis", "-V1", "-DVERSION=2.9.0", f"-DSOURCE={staged}",
                        "-DHOMEPAGE=https://www.kelvora.example/tools-manager/",
                        f"-DICON={staged / 'kelvora.ico'}", f"-DOUTFILE={older}",
                        f"-DPAGE_SCRIPTS={build / 'packaging/windows/page_scripts.nsh'}",
                        str(pathlib.Path(__file__).parents[2] / "packaging/windows/installer.nsi")],
                       check=True)
        wine(str(older), "/S")
        wait()
        check(query(KEY, "DisplayVersion") == "2.9.0", "the older version is registered")

        started = time.time()
        status, _ = wine(str(setup), "/S")
        wait()
        print(f"installed over it in {time.time() - started:.1f} s", flush=True)
        check(status == 0, f"the setup's exit status: {status}")
        for name in ("kelvora-tools-manager.exe", "kelvora-tools.exe",
                     "html_kelvora_tools_installer.html", "page_state.js", "page_start.js",
                     "kelvora.ico", "uninstall.exe"):
            check((folder / name).is_file(), f"installed: {name}")
        shortcut = profile / "AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Kelvora Tools Manager.lnk"
        check(shortcut.is_file(), "the Start menu shortcut")
        check(query(KEY, "DisplayVersion") == version, "one registration, of the new version")
        check(query(KEY, "DisplayName") == "Kelvora Tools Manager", "the display name")
        check(query(KEY, "Publisher") == "Kelvora", "the publisher")
        check(query(KEY, "QuietUninstallString") == f'"{windows_folder}\\uninstall.exe" /S',
              f"the quiet uninstall string: {query(KEY, 'QuietUninstallString')}")
        check((query(KEY, "EstimatedSize") or "0x0") != "0x0", "the estimated size")
        check((query(KEY, "URLInfoAbout") or "").startswith("https://") and
              query(KEY, "HelpLink") == query(KEY, "URLInfoAbout"),
              f"the home page: {query(KEY, 'URLInfoAbout')}")
        _, keys = reg("query", r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall",
                  allowed=(0, 1))
        check(keys.count("KelvoraToolsManager") == 1, "a single registration")
        path_after = query(r"HKCU\Environment", "Path")
        check(path_after == path_before + ";" + windows_folder,
              f"PATH gains the folder once: {path_after!r}")

        # A new session takes the user's PATH from the registry, as a new console does: the
        # installed programs are found by name.
        subprocess.run([WINESERVER, "-k"], capture_output=True)
        status, out = wine("cmd.exe", "/c", "kelvora-tools --version")
        check(status == 0 and version in out, f"kelvora-tools --version from PATH: {out!r}")
        status, out = wine("cmd.exe", "/c", "kelvora-tools versions --json")
        check(status == 0 and '"year":2024' in out, f"kelvora-tools versions: {out[:300]!r}")

        # The window's own data beside the program's folder goes with it.
        window_data = profile / "AppData/Local/Kelvora Tools Manager/WebView2"
        window_data.mkdir(parents=True)
        (window_data / "Local State").write_text("{}")
        started = time.time()
        wine(str(folder / "uninstall.exe"), "/S")
        wait()
        print(f"uninstalled in {time.time() - started:.1f} s", flush=True)
        check(not window_data.parent.exists(), "the window's own data is removed")
        check(not folder.exists(), f"the program's folder is gone: {list(folder.glob('*')) if folder.exists() else ''}")
        check(not shortcut.exists(), "the shortcut is gone")
        check(query(KEY, "DisplayName") is None, "the registration is gone")
        path_now = query(r"HKCU\Environment", "Path")
        check(path_now == path_before, f"PATH is as it was: {path_now!r}")
        check((data / "installed.json").read_text() == '{"installed": []}', "the data folder stays")
        check((plugins / "kelvora_align.rb").read_text() == "a tool", "the Plugins folder stays")

        # For all users, from an elevated console (a Wine user is an administrator): Program
        # Files and the machine's registration, and nothing of the user's PATH.
        machine_key = KEY.replace("HKCU", "HKLM")
        program_files = pathlib.Path(os.environ["WINEPREFIX"]) / "drive_c/Program Files/Kelvora Tools Manager"
        wine(str(setup), "/S", "/AllUsers")
        wait()
        check((program_files / "kelvora-tools-manager.exe").is_file(), "installed for all users")
        check(query(machine_key, "DisplayVersion") == version, "the machine's registration")
        check(query(KEY, "DisplayName") is None, "no registration of the user's")
        check(query(r"HKCU\Environment", "Path") == path_before, "the user's PATH untouched")
        wine(str(program_files / "uninstall.exe"), "/S")
        wait()
        check(not program_files.exists(), "the all-users installation is removed")
        check(query(machine_key, "DisplayName") is None, "the machine's registration is removed")

        # From here on Wine's server is kept alive: each program starts in a fraction of a second
        # (within the running command's time, the tool list's idle time-out of 15 s), and every
        # program is waited for by itself.
        subprocess.run([WINESERVER, "-p"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=60)
        started = time.time()
        path_table(work, setup, folder, windows_folder)
        print(f"the PATH table in {time.time() - started:.1f} s", flush=True)
        import_path(work, "REG_EXPAND_SZ", r"C:\Tools")
        started = time.time()
        while_running(work, setup, older, folder, windows_folder)
        print(f"the running copy in {time.time() - started:.1f} s", flush=True)

        # The portable .zip: the programs run from wherever it is unpacked.
        unpacked = work / "portable"
        with zipfile.ZipFile(portable) as archive:
            archive.extractall(unpacked)
        tools = unpacked / f"Kelvora-Tools-Manager-{version}" / "kelvora-tools.exe"
        status, out = wine(str(tools), "--version")
        check(status == 0 and version in out, f"the portable kelvora-tools --version: {out!r}")
        check((tools.parent / "kelvora-tools-manager.exe").is_file() and
              (tools.parent / "html_kelvora_tools_installer.html").is_file(),
              "the portable folder holds the window and its page")
        print(f"setup {setup.stat().st_size} bytes, portable {portable.stat().st_size} bytes")
    finally:
        subprocess.run([WINESERVER, "-k"], capture_output=True)
        shutil.rmtree(work, ignore_errors=True)
    print(f"{len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
