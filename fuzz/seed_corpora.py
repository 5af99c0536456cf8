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

frame_tests = ("slmp/tst_slmpframe.cpp", "slmp/tst_slmpserver.cpp", "slmp/tst_slmpconnection.cpp")
# ASCII frames are written with blanks between fields and '_' for a blank that travels.
frames = literals(*frame_tests) + [b.replace(b" ", b"").replace(b"_", b" ") for b in literals(*frame_tests)]


def request_format(frame):
    """The mode bits of the server target that serve a request frame: bit 2 an ASCII port."""
    if frame[:2] in (b"\x50\x00", b"\x54\x00") or (len(frame) > 1 and frame[0] <= 3 and frame[1] == 0xFF):
        return 0
    if frame[:4] in (b"5000", b"5400") or (len(frame) > 3 and frame[:1] == b"0" and frame[2:4] == b"FF"):
        return 4
    return None


def response_format(frame):
    """The format index of the client target (3E, 3E ASCII, 4E, 4E ASCII, 1E, 1E ASCII) of a reply."""
    for index, prefix in enumerate((b"\xd0\x00", b"D000", b"\xd4\x00", b"D400")):
        if frame.startswith(prefix):
            return index
    if len(frame) > 1 and 0x80 <= frame[0] <= 0x83:
        return 4
    if frame[:1] == b"8" and frame[1:2] in b"0123" and len(frame) > 3:
        return 5
    return None


request_frames = [(f, request_format(f)) for f in frames if request_format(f) is not None]
response_frames = [(f, response_format(f)) for f in frames if response_format(f) is not None]
server_seeds = [bytes([port | extra]) + f for f, port in request_frames for extra in (0, 3, 16)]
server_seeds += [bytes([8]) + f for f, port in request_frames if port == 0]  # an FX3 adapter's port
for port in (0, 4):
    server_seeds.append(bytes([port | 1]) + b"".join(f for f, p in request_frames if p == port))
client_seeds = [bytes([index + 6 * k]) + f for f, index in response_frames for k in range(9)]
write("fuzz_slmpserver", server_seeds)
write("fuzz_slmpclient", client_seeds)

# Serial frames are written in the tests as text with their control characters named.
control = {"<STX>": "\x02", "<ETX>": "\x03", "<ENQ>": "\x05", "<ACK>": "\x06", "<NAK>": "\x15", "<CR><LF>": "\r\n"}


def control_frames(name):
    text = (root / "tests" / name).read_text(encoding="utf-8")
    frames = []
    for found in re.finditer(r'controlText\("([^"]*)"\)', text):
        frame = found.group(1).replace(" ", "")
        for token, char in control.items():
            frame = frame.replace(token, char)
        frames.append(frame.encode("latin-1"))
    return frames


# The mode byte chooses the request (and for the MC protocol the frame, format and sum setting).
write("fuzz_fxreply", [bytes([m]) + f for f in control_frames("slmp/tst_fxframe.cpp") for m in range(6)])
write("fuzz_mcserialreply", [bytes([m]) + f for f in control_frames("slmp/tst_mcserialframe.cpp")
                             for m in (0x00, 0x01, 0x02, 0x18, 0x19, 0x1A, 0x52, 0x90, 0xC2)])

for target in sorted(p.name for p in corpus.iterdir()):
    print(target, len(list((corpus / target).iterdir())))
