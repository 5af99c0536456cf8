#!/usr/bin/env python3
"""Seeds fuzz/corpus/<target>/ from the byte strings of the unit tests' fixtures.

Each seed is one mode byte (the code page, the cut into pieces) followed by the fixture's bytes. The
corpora grow as the fuzzer finds new paths; run this again only to add the fixtures of new tests.
"""
import ast
import hashlib
import pathlib
import re

root = pathlib.Path(__file__).resolve().parent.parent
corpus = root / "fuzz" / "corpus"

# Adjacent C string literals, as one token sequence.
literal = re.compile(r'((?:"(?:[^"\\\n]|\\.)*"\s*)+)')
hex_call = re.compile(r'(?:hex|fromHex)\("([0-9a-fA-F ]+)"\)')


def c_bytes(text):
    parts = re.findall(r'"((?:[^"\\\n]|\\.)*)"', text)
    out = b""
    for part in parts:
        # C hex escapes take every hex digit that follows; the fixtures break them with "" where needed.
        raw = part.encode("utf-8")
        out += ast.literal_eval("b'" + raw.decode("latin-1").replace("'", "\\'") + "'") if "\\" in part else raw
    return out


def literals(*names):
    found = []
    for name in names:
        text = (root / "tests" / name).read_text(encoding="utf-8")
        for m in literal.finditer(text):
            try:
                found.append(c_bytes(m.group(1)))
            except (ValueError, SyntaxError):
                pass
        found += [bytes.fromhex(h.replace(" ", "")) for h in hex_call.findall(text)]
    return [b for b in found if b]


def write(target, seeds):
    folder = corpus / target
    folder.mkdir(parents=True, exist_ok=True)
    for seed in seeds:
        (folder / hashlib.sha1(seed).hexdigest()).write_bytes(seed)


def with_modes(items, modes):
    return [bytes([m]) + item for item in items for m in modes]


comments = [b for b in literals("comments/tst_commentfile.cpp") if b"," in b]
write("fuzz_commentfile", with_modes(comments, [0, 1, 2, 3, 4, 6]))

settings = [b for b in literals("settings/tst_inifile.cpp", "settings/tst_monitorsettings.cpp")
            if b"[" in b or b"=" in b]
write("fuzz_settings", with_modes(settings, [0, 1]))

requests = [b for b in literals("remote/tst_requesthandler.cpp", "remote/tst_remoteservice.cpp",
                                "remote/tst_linereader.cpp", "monitor/tst_monitorwindow.cpp")
            if len(b) < 200]
lines = [b for b in requests if b.endswith(b"\r\n")]
write("fuzz_serial", with_modes(requests, [0, 1, 0x80]) + with_modes([b"".join(lines)], [0, 1, 2, 0x81]))
# Lines just over the length cap, one of them cut off, so that the fuzzer may take inputs that long.
write("fuzz_serial", with_modes([b"A" * 4097 + b"\r\nCPU\r\n", b"RD\r\n" + b"\x82" * 4100 + b"\r"], [0, 2, 0x80]))

frames = [b for b in literals("slmp/tst_slmpframe.cpp", "slmp/tst_slmpserver.cpp", "slmp/tst_slmpconnection.cpp")]
request_frames = [b for b in frames if b.startswith(b"\x50\x00")]
response_frames = [b for b in frames if b.startswith(b"\xd0\x00")]
write("fuzz_slmpserver", with_modes(request_frames, [0, 3]) + with_modes([b"".join(request_frames)], [0, 5]))
write("fuzz_slmpclient", with_modes(response_frames, range(5)) + with_modes([b"".join(response_frames)], [1, 2]))

for target in sorted(p.name for p in corpus.iterdir()):
    print(target, len(list((corpus / target).iterdir())))
