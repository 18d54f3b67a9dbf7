#!/usr/bin/env python3
"""kelvora-tools (or kelvora-tools.exe under Wine) installs four tools from nginx, which offers
HTTP/2 beside HTTP/1.1 and sends each archive at a limited rate. Every archive must come over
HTTP/2 on one connection, and the later ones must be asked for before the first has arrived:
they are fetched ahead, as streams of that connection.

Under Wine, curl's Schannel offers no ALPN (curl checks for Wine and leaves it out), so the
connection is HTTP/1.1 there: the installation must still succeed, and the test then skips what
only a real Windows can show.

Usage: http2_test.py PROGRAM TOOLS_PATH [--wine]
"""
import json
import os
import pathlib
import random
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import zipfile

sys.path.insert(0, str(pathlib.Path(__file__).parent))
from same_output import environment, run  # noqa: E402

SOURCE = pathlib.Path(__file__).resolve().parents[2]
TOOLS = ["t1", "t2", "t3", "t4"]
# At 200 KB/s, 3.5 s an archive: the program has seconds to ask for the others while the first
# comes, however loaded the machine.
ARCHIVE_BYTES = 700_000
RATE = "200k"


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def start_nginx(work, certs):
    """nginx on a free port: (process, port). A port that another program took between the probe
    and nginx's bind is given up for another."""
    for _ in range(5):
        port = free_port()
        server = try_nginx(work, certs, port)
        if server:
            return server, port
    sys.exit("nginx could not listen: " + (work / "error.log").read_text())


def try_nginx(work, certs, port):
    (work / "temp").mkdir(exist_ok=True)
    user = "user root;" if os.geteuid() == 0 else ""  # its workers read this test's folders
    (work / "nginx.conf").write_text(f"""
{user}
daemon off;
worker_processes 1;
pid {work}/nginx.pid;
error_log {work}/error.log;
events {{ worker_connections 64; }}
http {{
    log_format streams '$connection $server_protocol $request_uri $msec $request_time';
    access_log {work}/access.log streams;
    client_body_temp_path {work}/temp;
    types {{ application/json json; application/zip rbz; }}
    server {{
        listen 127.0.0.1:{port} ssl http2;
        ssl_certificate {certs}/server.pem;
        ssl_certificate_key {certs}/server.key;
        root {work}/root;
        limit_rate {RATE};
    }}
}}
""")
    server = subprocess.Popen(["nginx", "-e", str(work / "error.log"), "-p", str(work), "-c",
                               str(work / "nginx.conf")], stdin=subprocess.DEVNULL)
    # Until it listens, or has ended (a port taken meanwhile); a minute only turns a hang into a
    # failure.
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline and server.poll() is None:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return server
        except OSError:
            time.sleep(0.05)
    if server.poll() is None:
        server.kill()
        sys.exit("nginx did not start: " + (work / "error.log").read_text())
    server.wait()
    if "Address already in use" not in (work / "error.log").read_text():
        sys.exit("nginx did not start: " + (work / "error.log").read_text())
    return None


def make_catalog(tools_folder):
    tools_folder.mkdir(parents=True)
    catalog = {"tools": []}
    noise = random.Random(7)
    for tool in TOOLS:
        catalog["tools"].append({"id": tool, "name": f"Tool {tool}", "version": "1.0",
                                 "rbz_file": f"{tool}.rbz",
                                 "cleanup": {"plugins": [f"kelvora_{tool}.rb"]}})
        with zipfile.ZipFile(tools_folder / f"{tool}.rbz", "w") as archive:
            archive.writestr(f"kelvora_{tool}.rb", noise.randbytes(ARCHIVE_BYTES))
    (tools_folder / "kelvora-tools-list.json").write_text(json.dumps(catalog))


def make_home(root):
    home = root / "Users" / "Ana"
    (home / "AppData/Roaming/SketchUp/SketchUp 2024/SketchUp/Plugins").mkdir(parents=True)
    (root / "Program Files/SketchUp/SketchUp 2024").mkdir(parents=True)
    (root / "tmp").mkdir()
    return home


def main():
    program, tools_path = sys.argv[1:3]
    windows = "--wine" in sys.argv[3:]
    if not shutil.which("nginx"):
        print("nginx is missing: scripts/setup.sh installs it")
        return 1
    with tempfile.TemporaryDirectory(prefix="kelvora-http2-") as top:
        top = pathlib.Path(top)
        os.chmod(top, 0o755)
        certs = top / "certs"
        subprocess.run([SOURCE / "tests/server/make_certs.sh", certs], check=True)
        make_catalog(pathlib.Path(str(top / "root") + tools_path))
        server, port = start_nginx(top, certs)
        try:
            root = top / "run"
            home = make_home(root)
            env = environment(root, home, f"https://localhost:{port}", certs / "ca.pem", windows)
            done = run(program, windows, ["install", "--years", "2024", "--tools",
                                          ",".join(TOOLS)], env, root)
        finally:
            server.terminate()
            server.wait(timeout=10)
        if done["status"] != 0:
            print(f"the installation failed with status {done['status']}:")
            print("\n".join(str(line) for line in done["out"]) + "\n" + done["err"])
            return 1
        requests = {}
        for line in (top / "access.log").read_text().splitlines():
            connection, protocol, uri, end, took = line.split()
            name = uri.rsplit("/", 1)[-1]
            if name.endswith(".rbz"):
                requests[name] = (connection, protocol, float(end) - float(took), float(end))
        print("\n".join(f"{name}: connection {r[0]}, {r[1]}, asked for at {r[2]:.3f}, "
                        f"sent by {r[3]:.3f}" for name, r in sorted(requests.items())))
        failures = []
        if sorted(requests) != [f"{tool}.rbz" for tool in TOOLS]:
            failures.append(f"the archives asked for: {sorted(requests)}")
        elif windows and {r[1] for r in requests.values()} == {"HTTP/1.1"}:
            print("skipped: under Wine, curl's Schannel offers no ALPN, so the server answers in "
                  "HTTP/1.1; HTTP/2 and the downloads ahead on its one connection show only on a "
                  "real Windows (the installation itself passed)")
            return 77
        else:
            if {r[1] for r in requests.values()} != {"HTTP/2.0"}:
                failures.append("not every archive came over HTTP/2")
            if len({r[0] for r in requests.values()}) != 1:
                failures.append("the archives came over more than one connection")
            first = requests[f"{TOOLS[0]}.rbz"]
            if not any(requests[f"{tool}.rbz"][2] < first[3] for tool in TOOLS[1:]):
                failures.append("no archive was asked for before the first had arrived")
        for failure in failures:
            print("FAILED: " + failure)
        return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
