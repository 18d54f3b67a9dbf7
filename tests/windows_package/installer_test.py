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
    done = subprocess.run([WINE] + list(args), capture_output=True, timeout=timeout)
    return done.returncode, done.stdout.decode("utf-8", "replace")


def wait():
    subprocess.run([WINESERVER, "-w"], timeout=300)


def query(key, value):
    status, out = wine("reg", "query", key, "/v", value)
    if status != 0:
        return None
    for line in out.splitlines():
        parts = line.strip().split(None, 2)
        if len(parts) >= 2 and parts[0] == value:
            return parts[2] if len(parts) == 3 else ""
    return None


def main():
    build, version = pathlib.Path(sys.argv[1]).resolve(), sys.argv[2]
    release = build / "release"
    setup = release / f"Kelvora-Tools-Manager-{version}-setup.exe"
    portable = release / f"Kelvora-Tools-Manager-{version}-portable.zip"
    work = pathlib.Path(tempfile.mkdtemp(prefix="kelvora-setup-"))
    os.environ["WINEPREFIX"] = str(work / "prefix")
    os.environ["WINEDEBUG"] = "-all"
    os.environ["WINEDLLOVERRIDES"] = "winebrowser.exe=d"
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
        wine("reg", "add", r"HKCU\Environment", "/v", "Path", "/t", "REG_EXPAND_SZ", "/d",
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
                        f"-DICON={staged / 'kelvora.ico'}", f"-DOUTFILE={older}",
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
                     "html_kelvora_tools_installer.html", "kelvora.ico", "uninstall.exe"):
            check((folder / name).is_file(), f"installed: {name}")
        shortcut = profile / "AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Kelvora Tools Manager.lnk"
        check(shortcut.is_file(), "the Start menu shortcut")
        check(query(KEY, "DisplayVersion") == version, "one registration, of the new version")
        check(query(KEY, "DisplayName") == "Kelvora Tools Manager", "the display name")
        check(query(KEY, "Publisher") == "Kelvora", "the publisher")
        check(query(KEY, "QuietUninstallString") == f'"{windows_folder}\\uninstall.exe" /S',
              f"the quiet uninstall string: {query(KEY, 'QuietUninstallString')}")
        check((query(KEY, "EstimatedSize") or "0x0") != "0x0", "the estimated size")
        _, keys = wine("reg", "query", r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall")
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

        started = time.time()
        wine(str(folder / "uninstall.exe"), "/S")
        wait()
        print(f"uninstalled in {time.time() - started:.1f} s", flush=True)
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
