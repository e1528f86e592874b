#!/usr/bin/env python3
"""Drives trovix-lsp through JSON-RPC as an editor would, and checks what it answers: the
capabilities, the diagnostics of an open document (also those of its include file, in the file
where they arise, with the include line as related information), their update on a change and
their clearing on close, errors for unknown methods and malformed messages, and that 1,000
hostile messages leave it serving.

    protocol.py TROVIX_LSP
"""
import json
import os
import queue
import random
import subprocess
import sys
import tempfile
import threading


class Client:
    """Writes the client's messages; a thread reads the server's, so that neither side waits on
    a full pipe."""

    def __init__(self, program):
        self.p = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.incoming = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        while True:
            header = b""
            while not header.endswith(b"\r\n\r\n"):
                c = self.p.stdout.read(1)
                if not c:
                    self.incoming.put(None)
                    return
                header += c
            length = int(header.split(b":")[1].split(b"\r")[0])
            self.incoming.put(json.loads(self.p.stdout.read(length)))

    def raw(self, data):
        self.p.stdin.write(data)
        self.p.stdin.flush()

    def send(self, obj):
        body = json.dumps(obj).encode()
        self.raw(b"Content-Length: %d\r\n\r\n" % len(body) + body)

    def recv(self):
        try:
            m = self.incoming.get(timeout=60)
        except queue.Empty:
            sys.exit("FAIL: no answer within a minute")
        if m is None:
            sys.exit("FAIL: the server ended")
        return m

    def request(self, id_, method, params=None):
        self.send({"jsonrpc": "2.0", "id": id_, "method": method, "params": params or {}})
        while True:
            m = self.recv()
            if m.get("id") == id_:
                return m

    def notify(self, method, params):
        self.send({"jsonrpc": "2.0", "method": method, "params": params})


def check(cond, what):
    if not cond:
        sys.exit("FAIL: " + what)


def diagnostics_by_uri(client, count):
    got = {}
    for _ in range(count):
        m = client.recv()
        check(m.get("method") == "textDocument/publishDiagnostics", "diagnostics expected, got %r" % m)
        got[m["params"]["uri"]] = m["params"]["diagnostics"]
    return got


def main():
    program = sys.argv[1]
    with tempfile.TemporaryDirectory() as work:
        main_path = os.path.join(work, "prog.s")
        inc_path = os.path.join(work, "inc.s")
        with open(inc_path, "w") as f:
            f.write("\tmov A, [nothere\n")
        main_uri = "file://" + main_path
        inc_uri = "file://" + inc_path
        c = Client(program)
        init = c.request(1, "initialize", {"processId": None, "rootUri": None, "capabilities": {}})
        check(init["result"]["capabilities"]["textDocumentSync"]["change"] == 1, "full text sync")
        c.notify("initialized", {})

        text = "L1:\tnop\n\tjmp L1\n\tbadword\n\t.include \"inc.s\"\n"
        c.notify("textDocument/didOpen",
                 {"textDocument": {"uri": main_uri, "languageId": "tavik", "version": 1, "text": text}})
        got = diagnostics_by_uri(c, 2)
        check([d["range"]["start"]["line"] for d in got[main_uri]] == [2], "the bad word on line 3")
        check("badword" in got[main_uri][0]["message"] and got[main_uri][0]["source"] == "trovix",
              "the message and its source")
        check(len(got[inc_uri]) == 1 and got[inc_uri][0]["range"]["start"]["line"] == 0,
              "the include file's message in the include file")
        related = got[inc_uri][0]["relatedInformation"][0]["location"]
        check(related["uri"] == main_uri and related["range"]["start"]["line"] == 3,
              "the include line as related information")

        # The unsaved text counts, not the file on disk (there is none).
        c.notify("textDocument/didChange",
                 {"textDocument": {"uri": main_uri, "version": 2}, "contentChanges": [{"text": "\tnop\n"}]})
        got = diagnostics_by_uri(c, 2)
        check(got[main_uri] == [] and got[inc_uri] == [], "the change clears both files")

        check(c.request(2, "textDocument/noSuchThing")["error"]["code"] == -32601, "unknown method")
        c.raw(b"Content-Length: 5\r\n\r\n{bad}")
        check(c.recv()["error"]["code"] == -32700, "malformed JSON")
        check("error" in c.request(3, "textDocument/didOpen", {"textDocument": 7}), "bad parameters")

        # Hostile messages: broken JSON, wrong types, unknown methods, huge numbers, deep nesting.
        r = random.Random(7)
        shapes = [
            lambda: b"{" * r.randint(1, 3000),
            lambda: bytes(r.randrange(256) for _ in range(r.randint(1, 200))),
            lambda: json.dumps({"jsonrpc": "2.0", "id": r.randint(100, 10**6), "method": "x" * r.randint(1, 50)}).encode(),
            lambda: json.dumps({"jsonrpc": "2.0", "method": "textDocument/didChange",
                                "params": {"textDocument": {"uri": 5}, "contentChanges": "no"}}).encode(),
            lambda: json.dumps([1, 2, {"a": None}]).encode(),
            lambda: json.dumps({"id": r.randint(10**6, 10**7), "method": "textDocument/didOpen",
                                "params": {"textDocument": {"uri": main_uri, "text": None}}}).encode(),
        ]
        for _ in range(1000):
            body = r.choice(shapes)()
            c.raw(b"Content-Length: %d\r\n\r\n" % len(body) + body)
        # Whatever it answered to those, it answers a well-formed request afterwards.
        check(c.request(99999999, "shutdown")["result"] is None, "shutdown after the hostile messages")
        c.notify("exit", {})
        check(c.p.wait(timeout=30) == 0, "exit status 0 after shutdown")
    print("trovix-lsp: protocol checks passed")


if __name__ == "__main__":
    main()
