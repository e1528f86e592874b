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
    if os.environ.get("TROVIX_LSP_TRACE"):   # each check as it passes, for a failing run
        print("ok" if cond else "FAIL", what[:100], file=sys.stderr)
    if not cond:
        sys.exit("FAIL: " + what)


def diagnostics_by_uri(client, count):
    got = {}
    for _ in range(count):
        m = client.recv()
        check(m.get("method") == "textDocument/publishDiagnostics", "diagnostics expected, got %r" % m)
        got[m["params"]["uri"]] = m["params"]["diagnostics"]
    return got


def open_doc(c, path, text, version=1):
    c.notify("textDocument/didOpen",
             {"textDocument": {"uri": "file://" + path, "languageId": "tavik", "version": version, "text": text}})


def diagnostics_for(c, uri, until=None):
    """The diagnostics published for uri next (skipping those for other files), or the first
    that until() accepts."""
    while True:
        m = c.recv()
        if m.get("method") == "textDocument/publishDiagnostics" and m["params"]["uri"] == uri:
            if until is None or until(m["params"]["diagnostics"]):
                return m["params"]["diagnostics"]


def at(uri, line, character):
    return {"textDocument": {"uri": uri}, "position": {"line": line, "character": character}}


NAV_DEFS = "LIMIT:\tequ 10\n\t.macro delay(n, m)\n\tmov A, @n\nskip:\tdec A\n\tjnz skip\n\tendm\n"
NAV_MAIN = (
    "\t.include \"nav.inc\"\n"       # 0
    "\t.define COUNT LIMIT\n"         # 1
    "\t.area code\n"                  # 2
    "start::\tmov A, COUNT\n"         # 3
    ".1:\tjmp .1\n"                   # 4
    "next:\tdelay 3, 4\n"             # 5
    ".1:\tjmp .1\n"                   # 6
    "\tdelay 4, 5\n"                  # 7
    "\t.section\n"                    # 8
    "sec:\tnop\n"                     # 9
    "\t.endsection\n"                 # 10
    "\txcall far\n"                   # 11
    "\t.area data\n"                  # 12
    "far:\t.blk 2\n"                  # 13
)


def navigation(c, work):
    """Definition, references, symbols, hover, completion and signature help on a document
    with an include file, temporary labels of two scopes, a macro with its own label, a define,
    a section and two areas."""
    inc = os.path.join(work, "nav.inc")
    with open(inc, "w") as f:
        f.write(NAV_DEFS)
    path = os.path.join(work, "nav.s")
    uri, inc_uri = "file://" + path, "file://" + inc
    open_doc(c, path, NAV_MAIN)
    check(diagnostics_for(c, uri) == [], "the navigation source assembles")

    def definition(line, character):
        r = c.request(next_id(), "textDocument/definition", at(uri, line, character))["result"]
        return None if r is None else (r["uri"], r["range"]["start"]["line"], r["range"]["start"]["character"])

    for (line, character), want in [
        ((3, 15), (uri, 1, 9)),        # COUNT: the define
        ((4, 8), (uri, 4, 0)),         # .1 of the first scope
        ((6, 8), (uri, 6, 0)),         # .1 of the second scope
        ((5, 7), (inc_uri, 1, 8)),     # the macro, in the include file
        ((0, 12), (inc_uri, 0, 0)),    # the include line: the file
        ((11, 8), (uri, 13, 0)),       # far, in the other area
        ((12, 8), (uri, 12, 7)),       # the area data: where it is first named
    ]:
        got = definition(line, character)
        check(got == want, "definition at %d:%d: %r, not %r" % (line, character, got, want))
    check(definition(200, 3) is None, "a line past the text")
    check(definition(3, 100000) == (uri, 1, 9), "a column past the line's end: its last word")

    refs = c.request(next_id(), "textDocument/references",
                     dict(at(uri, 5, 7), context={"includeDeclaration": True}))["result"]
    check(sorted((r["uri"], r["range"]["start"]["line"]) for r in refs) ==
          [(inc_uri, 1), (uri, 5), (uri, 7)], "references of the macro: %r" % refs)
    # The macro's own label: one per expansion, found from its body line.
    refs = c.request(next_id(), "textDocument/references",
                     {"textDocument": {"uri": inc_uri}, "position": {"line": 4, "character": 6},
                      "context": {"includeDeclaration": False}})["result"]
    check(sorted(r["range"]["start"]["line"] for r in refs) == [4], "references of skip: %r" % refs)

    symbols = c.request(next_id(), "textDocument/documentSymbol", {"textDocument": {"uri": uri}})["result"]
    by_name = {s["name"]: s for s in symbols}
    for name in ("start", "next", "COUNT", "code", "data", "far", "sec"):
        check(name in by_name, "document symbol %s: %r" % (name, sorted(by_name)))
    check(by_name["start"]["range"]["end"]["line"] == 4 and
          [ch["name"] for ch in by_name["start"]["children"]] == [".1"], "start reaches to next, .1 its child")
    check(any(s["detail"] == "section" and s["range"]["end"]["line"] == 10 for s in symbols), "the section's range")
    inc_symbols = c.request(next_id(), "textDocument/documentSymbol", {"textDocument": {"uri": inc_uri}})["result"]
    macro = [s for s in inc_symbols if s["name"] == "delay"]
    check(macro and macro[0]["range"]["end"]["line"] == 5, "the macro from .macro to endm: %r" % inc_symbols)
    ws = c.request(next_id(), "workspace/symbol", {"query": "lim"})["result"]
    check([w["name"] for w in ws] == ["LIMIT"], "workspace symbols: %r" % ws)

    def hover(line, character, uri_=uri):
        r = c.request(next_id(), "textDocument/hover",
                      {"textDocument": {"uri": uri_}, "position": {"line": line, "character": character}})["result"]
        return r["contents"]["value"] if r else ""

    check("0x0000" in hover(13, 1) and "data" in hover(13, 1), "hover of far: address and area")
    check("expansion" in hover(5, 7) or "delay(n, m)" in hover(5, 7), "hover of an invocation")
    check("expanded 2 times" in hover(2, 2, inc_uri), "hover of a body line: both expansions")
    check("**mov**" in hover(3, 9), "hover of a mnemonic: its description")
    check(hover(500, 0) == "", "hover past the text")

    items = c.request(next_id(), "textDocument/completion", at(uri, 4, 8))["result"]["items"]
    names = {i["label"] for i in items}
    check({".1", "LIMIT", "COUNT", "far", "a"} <= names and "delay" not in names, "operand completion: %r" % names)
    check(sum(1 for i in items if i["label"] == ".1") == 1, "one .1: the scope's own")
    items = c.request(next_id(), "textDocument/completion", at(uri, 2, 1))["result"]["items"]
    names = {i["label"] for i in items}
    check({"mov", ".area", "delay"} <= names, "statement completion: %r" % sorted(names)[:20])
    sig = c.request(next_id(), "textDocument/signatureHelp", at(uri, 7, 10))["result"]
    check(sig["signatures"][0]["label"] == "delay n, m" and sig["activeParameter"] == 1, "signature help: %r" % sig)
    c.notify("textDocument/didClose", {"textDocument": {"uri": uri}})


def project_options(c, work):
    """A trovix-lsp.toml gives the include path and a define: a document that needs both is
    assembled without messages; an include-only file opened alone is assembled through the main
    file the toml names."""
    proj = os.path.join(work, "proj")
    os.makedirs(os.path.join(proj, "headers"))
    with open(os.path.join(proj, "headers", "hw.inc"), "w") as f:
        f.write("PORT:\tequ 3\n")
    with open(os.path.join(proj, "trovix-lsp.toml"), "w") as f:
        f.write('include = ["headers"]\ndefine = ["WIDTH:2"]\nmain = ["app.s"]\n')
    app = os.path.join(proj, "app.s")
    with open(app, "w") as f:
        f.write('\t.include "hw.inc"\n\t.include "part.inc"\n\tmov A, PORT\n')
    part = os.path.join(proj, "part.inc")
    with open(part, "w") as f:
        f.write("\tmov A, WIDTH\n")
    open_doc(c, part, "\tmov A, WIDTH\n\tmov A, PORT\n")
    check(diagnostics_for(c, "file://" + part) == [], "the include-only file through app.s, with the toml's options")
    c.notify("textDocument/didChange", {"textDocument": {"uri": "file://" + part, "version": 2},
                                        "contentChanges": [{"text": "\tnope\n"}]})
    got = diagnostics_for(c, "file://" + part)
    check(len(got) == 1 and "nope" in got[0]["message"], "the change seen through app.s: %r" % got)
    related = got[0].get("relatedInformation", [])
    check(related and related[0]["location"]["uri"] == "file://" + app, "the include line of app.s as related")
    c.notify("textDocument/didClose", {"textDocument": {"uri": "file://" + part}})


def bounds(c, work):
    """Huge documents and a runaway macro are answered in bounded time; a burst of changes ends
    in the diagnostics of the last text; a cancelled request is refused."""
    path = os.path.join(work, "big.s")
    uri = "file://" + path
    open_doc(c, path, "\tnop\n" * 300000 + "\tbadword\n")
    got = diagnostics_for(c, uri)
    check(len(got) == 1 and got[0]["range"]["start"]["line"] == 300000, "the big document's message")
    for v in range(2, 30):
        c.notify("textDocument/didChange", {"textDocument": {"uri": uri, "version": v},
                                            "contentChanges": [{"text": "\tnop\n" * 1000 + "\tbad%d\n" % v}]})
    got = diagnostics_for(c, uri, until=lambda d: len(d) == 1 and "bad29" in d[0]["message"])
    runaway = "\t.macro m\n\tm\n\tm\n\tendm\n\tm\n"
    c.notify("textDocument/didChange", {"textDocument": {"uri": uri, "version": 40},
                                        "contentChanges": [{"text": runaway}]})
    got = diagnostics_for(c, uri)
    check(got and any("macro" in d["message"] for d in got), "the runaway macro is stopped: %r" % got)
    c.send({"jsonrpc": "2.0", "method": "$/cancelRequest", "params": {"id": 777}})
    r = c.request(777, "textDocument/hover", at(uri, 0, 0))
    check(r.get("error", {}).get("code") == -32800, "a cancelled request: %r" % r)
    c.notify("textDocument/didClose", {"textDocument": {"uri": uri}})


_ids = iter(range(1000, 10**6))


def next_id():
    return next(_ids)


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

        navigation(c, work)
        project_options(c, work)
        bounds(c, work)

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
