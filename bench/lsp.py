#!/usr/bin/env python3
"""Figures of trovix-lsp: the time from a change of a document to its diagnostics (open, then
the median of five changes) beside the trovix program's time for the same file, the time of a
hover and of a definition request, and the server's resident memory over many edits.

    bench/lsp.py TROVIX_LSP SOURCE... [--cli TROVIX] [--edits N]

Each SOURCE is opened from its text as an editor sends it; its include files come from disk.
With --edits N the first SOURCE is changed N times (a wrong line added and taken away in turn)
and the memory after 100 edits and after the last is reported.
"""
import argparse
import json
import os
import subprocess
import time


class Server:
    def __init__(self, program):
        self.p = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.request(1, "initialize", {})

    def send(self, obj):
        body = json.dumps(obj).encode()
        self.p.stdin.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
        self.p.stdin.flush()

    def recv(self):
        header = b""
        while not header.endswith(b"\r\n\r\n"):
            header += self.p.stdout.read(1)
        return json.loads(self.p.stdout.read(int(header.split(b":")[1].split(b"\r")[0])))

    def request(self, id_, method, params):
        self.send({"jsonrpc": "2.0", "id": id_, "method": method, "params": params})
        while True:
            m = self.recv()
            if m.get("id") == id_:
                return m

    def diagnostics(self, method, uri, text, version):
        params = {"textDocument": {"uri": uri, "version": version}}
        if method == "textDocument/didOpen":
            params["textDocument"]["text"] = text
        else:
            params["contentChanges"] = [{"text": text}]
        self.send({"jsonrpc": "2.0", "method": method, "params": params})
        while True:
            m = self.recv()
            if m.get("method") == "textDocument/publishDiagnostics" and m["params"]["uri"] == uri:
                return m["params"]["diagnostics"]

    def rss_kb(self):
        with open("/proc/%d/status" % self.p.pid) as status:
            for line in status:
                if line.startswith("VmRSS"):
                    return int(line.split()[1])
        return 0

    def close(self):
        self.request(2, "shutdown", {})
        self.send({"jsonrpc": "2.0", "method": "exit"})
        self.p.wait()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("server")
    ap.add_argument("sources", nargs="+")
    ap.add_argument("--edits", type=int, default=0)
    ap.add_argument("--cli", help="the trovix program, timed on the same files")
    a = ap.parse_args()
    s = Server(a.server)
    ids = iter(range(10, 10**9))
    for path in a.sources:
        path = os.path.abspath(path)
        text = open(path).read()
        uri = "file://" + path
        if a.cli:
            runs = []
            for _ in range(5):
                start = time.time()
                subprocess.run([a.cli, "--no-listing", "-o", "/dev/null", path], cwd=os.path.dirname(path),
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                runs.append(time.time() - start)
            print("%-40s trovix program (median of 5) %.3f s" % (os.path.basename(path), sorted(runs)[2]))
        start = time.time()
        s.diagnostics("textDocument/didOpen", uri, text, 1)
        opened = time.time() - start
        changes = []
        for v in range(5):
            start = time.time()
            s.diagnostics("textDocument/didChange", uri, text + "\tnop\n" * (v + 1), v + 2)
            changes.append(time.time() - start)
        print("%-40s %8d lines  open %.3f s  change (median of 5) %.3f s" %
              (os.path.basename(path), text.count("\n"), opened, sorted(changes)[2]))
        # A request on the middle line's first word: read off the run already made.
        lines = text.split("\n")
        middle = len(lines) // 2
        for method in ("textDocument/hover", "textDocument/definition"):
            times = []
            for _ in range(5):
                start = time.time()
                s.request(next(ids), method, {"textDocument": {"uri": uri},
                                              "position": {"line": middle, "character": 2}})
                times.append(time.time() - start)
            print("%-40s %s (median of 5) %.4f s" % ("", method.split("/")[1], sorted(times)[2]))
    if a.edits:
        path = os.path.abspath(a.sources[0])
        text = open(path).read()
        uri = "file://" + path
        marks = []
        for v in range(a.edits):
            s.diagnostics("textDocument/didChange", uri, text + ("\tbadword\n" if v % 2 else ""), 100 + v)
            if v in (min(100, a.edits - 1), a.edits - 1):
                marks.append(s.rss_kb())
        print("resident memory after 100 edits %d KB, after %d edits %d KB" % (marks[0], a.edits, marks[-1]))
    s.close()


if __name__ == "__main__":
    main()
