#!/usr/bin/python3
"""A local HTTPS server for the tests and the demo.

It serves the files under --root. Path segments that hold a scenario change how a request is
answered; the other segments name the file. Scenarios:
  root=NAME     serve from the folder NAME under --root (lets tests share one server)
  redirect=N    answer 302 to the same path with N-1 (the segment dropped at 0)
  loop          answer 302 to the same path, for ever
  status=CODE   answer CODE with a short text body (with stall or drop: that body, cut short)
  stall=BYTES   send the headers and the body up to byte BYTES, then stop sending
  drop=BYTES    send the headers and the body up to byte BYTES, then close the connection
  slow=MS       send the body in ten pieces, MS milliseconds apart
  big=BYTES     the file is BYTES of "x", made on the fly, not read from the root
  chunked       send the body in chunks, with no Content-Length
  delay=MS      wait MS milliseconds before answering
  hang          never answer
  breakonce=BYTES  like drop, for the first request of this path only
  failonce=CODE answer CODE for the first request of this path only, then serve the file
  hold=NAME     send the headers and half the body, then wait until the file held/NAME exists
                under --root (for at most five minutes), and send the rest: a download that
                ends when the test lets it. The request is logged before it waits.
  holdretry=NAME  every request of this path after the first waits, before its answer, until the
                file held/NAME exists: the wait before a retry stays in sight until the test
                lets the retry go on
  norange       ignore Range headers (every answer is the whole file)
  newetag       a new ETag for every answer, as if the file changed each time
  flip          every byte of the file is one letter, "A" for the first answer, "B" for the next...:
                a file that changes at each request, with its ETag
  ignoreifrange answer a Range with 206 even when If-Range names another validator
  weak          a weak ETag and a Last-Modified equal to the Date: no strong validator
  shortrange    a 206 answer covers 100 bytes only, and says so in Content-Range
  longrange     a 206 answer says the right Content-Range but sends 100 bytes more
  shortbody     a 206 answer says the right Content-Range but sends 100 bytes fewer
A file is served with an ETag and Last-Modified, and a Range "bytes=N-" is answered with 206
unless an If-Range names another validator. Every request is logged as its path, with
" range=VALUE" when it asked for one.
The port is written on standard output once the server listens.
"""
import argparse
import http.server
import os
import ssl
import sys
import threading
import time
import urllib.parse


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "KelvoraTestServer"
    # Headers and body go out in separate writes; with Nagle's algorithm the body would wait
    # for the client's delayed acknowledgement, some 40 ms a request.
    disable_nagle_algorithm = True

    def log_message(self, *args):
        if self.server.verbose:
            super().log_message(*args)

    def do_GET(self):
        raw_path = urllib.parse.urlsplit(self.path).path
        segments = [urllib.parse.unquote(s) for s in raw_path.split("/")]
        scenario, names = {}, []
        for index, segment in enumerate(segments):
            key, eq, value = segment.partition("=")
            if segment in ("loop", "hang", "chunked", "norange", "newetag", "flip",
                           "ignoreifrange", "weak", "shortrange", "longrange",
                           "shortbody") or (eq and key in (
                    "root", "redirect", "status", "stall", "drop", "slow", "big", "delay",
                    "breakonce", "failonce", "hold", "holdretry")):
                scenario[key] = (value, index)
            elif segment:
                names.append(segment)
        requested_range = self.headers.get("Range")
        with open(self.server.log_file, "a") as log:
            log.write(self.path + (" range=" + requested_range if requested_range else "") + "\n")
        with self.server.lock:
            self.server.seen[self.path] = self.server.seen.get(self.path, 0) + 1
            seen = self.server.seen[self.path]
        if "breakonce" in scenario and seen == 1:
            scenario["drop"] = scenario["breakonce"]
        if "holdretry" in scenario and seen > 1:
            self.wait_for_release(scenario["holdretry"][0])
        if "failonce" in scenario and seen == 1:
            return self.send_body(int(scenario["failonce"][0]), b"status page\n")

        if "delay" in scenario:
            time.sleep(int(scenario["delay"][0]) / 1000.0)
        if "hang" in scenario:
            time.sleep(120)
            return
        if "loop" in scenario:
            return self.redirect(self.path)
        if "redirect" in scenario:
            count, index = scenario["redirect"]
            parts = raw_path.split("/")
            if int(count) > 1:
                parts[index] = "redirect=%d" % (int(count) - 1)
            else:
                del parts[index]
            return self.redirect("/".join(parts))
        status = 200
        if "status" in scenario:
            status, body, path = int(scenario["status"][0]), b"status page\n", ""
            if "stall" not in scenario and "drop" not in scenario:
                return self.send_body(status, body)
        elif "big" in scenario:
            body, path = b"x" * int(scenario["big"][0]), ""
        else:
            base = self.server.root
            if "root" in scenario:
                base = os.path.join(base, scenario["root"][0])
            path = os.path.join(base, *names)
            if ".." in names or not os.path.isfile(path):
                return self.send_body(404, b"not found\n")
            with open(path, "rb") as f:
                body = f.read()
        if "flip" in scenario:
            body = bytes([ord("A") + (seen - 1) % 26]) * len(body)
        validators = {}
        if status == 200:
            etag = '"%x-%x"' % (len(body), hash(body) & 0xFFFFFFFF)
            if "newetag" in scenario:
                etag = '"%s-%d"' % (etag.strip('"'), seen)
            validators = {"ETag": etag, "Last-Modified": "Tue, 15 Dec 2026 10:00:00 GMT"}
            if "weak" in scenario:
                validators = {"ETag": "W/" + etag, "Last-Modified": self.date_time_string()}
        first = 0
        if (status == 200 and requested_range and "norange" not in scenario
                and requested_range.startswith("bytes=") and requested_range.endswith("-")):
            condition = self.headers.get("If-Range")
            if (condition is None or condition in validators.values()
                    or "ignoreifrange" in scenario):
                first = int(requested_range[6:-1])
                if first >= len(body):
                    return self.send_body(416, b"range not satisfiable\n")
        if "chunked" in scenario:
            self.send_response(status)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            step = 1 << 20
            # With drop, the chunks end at that byte and the connection closes.
            end = int(scenario["drop"][0]) if "drop" in scenario else len(body)
            try:
                for start in range(0, end, step):
                    piece = body[start:min(start + step, end)]
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
                if end >= len(body):
                    self.wfile.write(b"0\r\n\r\n")
            except (BrokenPipeError, ConnectionResetError):
                pass
            self.close_connection = True
            return
        if "stall" in scenario or "drop" in scenario:
            key = "stall" if "stall" in scenario else "drop"
            # The break is at that byte of the file: a range from there on gets nothing more.
            end = int(scenario[key][0])
            self.send_head(status, body, first, validators)
            self.wfile.write(body[first:max(first, end)])
            self.wfile.flush()
            if key == "stall":
                time.sleep(60)
            self.close_connection = True
            return
        if "hold" in scenario:
            self.send_head(200, body, first, validators, self.content_type(path))
            half = first + (len(body) - first) // 2
            self.wfile.write(body[first:half])
            self.wfile.flush()
            self.wait_for_release(scenario["hold"][0])
            self.wfile.write(body[half:])
            return
        if "slow" in scenario:
            pause = int(scenario["slow"][0]) / 1000.0
            self.send_head(200, body, first, validators)
            step = max(1, (len(body) + 9) // 10)
            for start in range(first, len(body), step):
                self.wfile.write(body[start:start + step])
                self.wfile.flush()
                time.sleep(pause)
            return
        if first and ("shortrange" in scenario or "longrange" in scenario
                      or "shortbody" in scenario):
            # A partial answer that is not the rest of the file, saying or hiding it.
            last = len(body) - 1
            part = body[first:]
            if "shortrange" in scenario:
                last = first + 99
                part = body[first:first + 100]
            elif "longrange" in scenario:
                part = part + b"+" * 100
            else:
                part = part[:-100]
            self.send_response(206)
            self.send_header("Content-Length", str(len(part)))
            self.send_header("Content-Range", "bytes %d-%d/%d" % (first, last, len(body)))
            for name, value in validators.items():
                self.send_header(name, value)
            self.end_headers()
            self.wfile.write(part)
            return
        self.send_head(200, body, first, validators, self.content_type(path))
        self.wfile.write(body[first:])

    def wait_for_release(self, name):
        """Until the test makes the file held/NAME (five minutes at most: a hang, not a wait)."""
        released = os.path.join(self.server.root, "held", name)
        deadline = time.monotonic() + 300
        while not os.path.exists(released) and time.monotonic() < deadline:
            time.sleep(0.01)

    def send_head(self, status, body, first, validators, content_type="application/octet-stream"):
        """The status line and headers of the body from byte `first` (206 when above 0)."""
        self.send_response(206 if first else status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body) - first))
        if first:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (first, len(body) - 1, len(body)))
        for name, value in validators.items():
            self.send_header(name, value)
        self.end_headers()

    def content_type(self, path):
        if path.endswith(".json"):
            return "application/json"
        if path.endswith(".html"):
            return "text/html"
        return "application/octet-stream"

    def redirect(self, location):
        self.send_response(302)
        self.send_header("Location", location)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def send_body(self, status, body, content_type="text/plain"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--log", default=os.devnull, help="file that gets every request path")
    parser.add_argument("--verbose", action="store_true")
    args = parser.parse_args()

    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    server.root = os.path.abspath(args.root)
    server.log_file = args.log
    server.verbose = args.verbose
    server.lock = threading.Lock()
    server.seen = {}
    if not args.verbose:
        # A client that stops reading (a refused body, a cancelled download) is no news.
        server.handle_error = lambda request, client_address: None
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True,
                                        do_handshake_on_connect=False)
    print(server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
