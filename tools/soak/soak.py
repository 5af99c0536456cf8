#!/usr/bin/env python3
"""Soak run of the whole program.

Runs corvessa on a virtual X server against plcsim (demo scenario, 10 ms scan) for a given time while
a pseudo-terminal sends a steady mix of valid and malformed requests and bursts; now and then plcsim is
killed and restarted, the serial peer goes away and comes back, and now and then it sends requests for a
while without reading a reply; all along, a second client of plcsim sends reads without ever reading the
replies. At the end the handheld leaves every device it writes changed and the window is closed as a user
closes it.

The window's boxes are answered as an operator would: a question to restore the changed devices (at the
close, or when a lost link comes back) with Yes, after which every device the handheld wrote must hold its
original value in plcsim again, as the journal's restores say; a notice that the PLC program drove
an output back (plcsim restarts with its devices cleared) is expected when the journal shows that override
of a device the handheld wrote. The soak cannot read a box, so it tells a question by its Yes key and a
notice by the journal row behind it.

Fails (exit 1) on a crash, an unanswered valid request, a reply of a wrong form, an error box that no fault
explains, a close with changed devices that does not ask, a device not back after Yes, growing memory (of
the program, also while the serial peer does not read, or of plcsim with the client that does not read), a
journal over its size cap or a settings file that lost anything.

Speech is on all along, spoken by the real voice into a sound server with a null sink, so that each tick
that finds a change waits while it is spoken, as on a PC with speakers; a `link lost` row while plcsim was
up and answering fails the run, since only a read that fails may lose the link.

    tools/soak/soak.py --corvessa build/corvessa --plcsim build/tools/plcsim --seconds 600
"""
import argparse
import csv
import ctypes
import datetime
import ctypes.util
import errno
import fcntl
import json
import os
import pty
import random
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import tty

WINDOW_TITLE = "^Corvessa [0-9]"  # the monitor window; message boxes carry the bare program name
BOX_TITLE = "^Corvessa$"
READ_REPLY = re.compile(rb"^[0-9A-F]{64} [XY] [0-9A-F]{4,}( [^\r\n]*)?$")

VALID = [b"CPU", b"RD", b"RD 0", b"WR Y10 1", b"WR M100 1", b"WR D5 1", b"CF X 0", b"CF Y 20", b"CF X 10"]
MALFORMED = [b"cpu", b"CPUX", b"", b"rd", b"XX Y10 1", b"\x82\xff\xfe", b"??", b"\x00\x01\x02 junk", b" C P U"]
# Lines that the protocol leaves unanswered.
SILENT = [b"CF X20", b"CF Y"]
# The devices the handheld writes; nothing else in plcsim's demo scenario touches them.
WRITTEN = [r.split()[1].decode() for r in VALID if r.startswith(b"WR ")]
# The journal's causes of the rows a restore writes.
RESTORE_CAUSES = ("restore", "restore failed")


# A batch read of 960 words of D0: 21 bytes that ask for almost 2 KB of reply.
# Seconds after plcsim listens again within which a lost link is still its restart's.
LINK_GRACE = 5

BIG_READ = bytes.fromhex("500000ffff03000c00100001040000000000a8c003")


def xdotool(display, *args, check=False):
    result = subprocess.run(["xdotool", *args], env={**os.environ, "DISPLAY": display},
                            capture_output=True, text=True)
    if check and result.returncode != 0:
        raise RuntimeError("xdotool %s: %s" % (" ".join(args), result.stderr.strip()))
    return result.stdout.split()


def close_window(display, window):
    """Asks the window to close the way a window manager does (WM_DELETE_WINDOW)."""
    x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("l", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

    dpy = x11.XOpenDisplay(display.encode())
    if not dpy:
        raise RuntimeError("cannot open display " + display)
    event = Event()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = window
    event.xclient.message_type = x11.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.l[0] = x11.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
    x11.XSendEvent(dpy, window, 0, 0, ctypes.byref(event))
    x11.XFlush(dpy)
    x11.XCloseDisplay(dpy)


def start_xvfb():
    """A virtual X server on a free display: its process and the display's name."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
                             "-nolisten", "tcp"], pass_fds=[write_end], stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_end, 16)
        if not chunk:
            raise RuntimeError("Xvfb did not start")
        number += chunk
    os.close(read_end)
    return xvfb, ":" + number.decode().strip()


def wait_for_window(display, program, seconds=60):
    """The monitor window of the program once it shows."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        found = xdotool(display, "search", "--onlyvisible", "--name", WINDOW_TITLE)
        if found:
            return int(found[0])
        if program.poll() is not None:
            break
        time.sleep(0.2)
    raise RuntimeError("the monitor window did not show")


def boxes(display):
    """The message boxes on screen."""
    return [int(w) for w in xdotool(display, "search", "--onlyvisible", "--name", BOX_TITLE)]


def answer_box(display, box, key="Return"):
    # The key goes through the server's keyboard (XTEST), not to the window: a release sent to a
    # window that the press already closed is lost, and the server would then repeat Return
    # into every box that opens later.
    xdotool(display, "windowfocus", "--sync", str(box))
    xdotool(display, "key", key)


def answer_yes(display, box):
    """Presses Y, the Yes button's key; true when that closed the box, which then asked a question.

    A box with an OK button only takes no notice of the key. A busy window may take a while to close."""
    answer_box(display, box, "y")
    deadline = time.monotonic() + 3
    while time.monotonic() < deadline:
        time.sleep(0.1)
        if box not in boxes(display):
            return True
    return False


def device_key(name):
    """One name per device: "Y010" and "Y10" are the same."""
    name = name.upper()
    return name[:1] + (name[1:].lstrip("0") or "0")


def click_speech(display, window, y):
    # CheckBox2 ("音声合成") on the first page, below the tab bar.
    xdotool(display, "mousemove", "--window", str(window), "180", str(y), "click", "1")


def start_sound(folder):
    """A sound server with a null sink on a socket of its own: its process and the PULSE_SERVER value."""
    sock = os.path.join(folder, "pulse.sock")
    home = os.path.join(folder, "home")
    os.makedirs(home, exist_ok=True)
    server = "unix:" + sock
    proc = subprocess.Popen(["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
                             "-L", "module-null-sink sink_name=null",
                             "-L", "module-native-protocol-unix socket=%s auth-anonymous=1" % sock,
                             "-L", "module-always-sink"],
                            env={**os.environ, "HOME": home, "PULSE_SERVER": server},
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        if subprocess.run(["pactl", "info"], env={**os.environ, "PULSE_SERVER": server},
                          capture_output=True).returncode == 0:
            return proc, server
        time.sleep(0.1)
    proc.kill()
    raise RuntimeError("the sound server did not start")


def sound_heard(server, seconds=1.5):
    """True when the null sink played anything but silence for a while: the voice keeps its stream open
    between utterances, so only the samples tell."""
    try:
        recorded = subprocess.run(["parec", "-d", "null.monitor", "--raw", "--format=s16le", "--rate=8000",
                                   "--channels=1"], env={**os.environ, "PULSE_SERVER": server},
                                  capture_output=True, timeout=seconds).stdout
    except subprocess.TimeoutExpired as stopped:
        recorded = stopped.stdout or b""
    return any(recorded[i:i + 2] != b"\0\0" for i in range(0, len(recorded) - 1, 2))


def click_plc_open(display, window, y=40):
    # Button5 sits at the right of the first page, below the tab bar.
    xdotool(display, "mousemove", "--window", str(window), "608", str(y), "click", "1")


class Serial:
    """The remote terminal's end of a pseudo-terminal whose other end the program opens as COM1."""

    def __init__(self, link):
        self.link = link
        self.master = None
        self.buffer = b""
        self.connect()

    def connect(self):
        self.master, slave = pty.openpty()
        tty.setraw(slave)
        tty.setraw(self.master)
        name = os.ttyname(slave)
        os.close(slave)
        tmp = self.link + ".new"
        if os.path.lexists(tmp):
            os.unlink(tmp)
        os.symlink(name, tmp)
        os.replace(tmp, self.link)
        self.buffer = b""

    def go_away(self):
        os.close(self.master)
        self.master = None

    def send(self, data, pieces=1):
        if pieces <= 1:
            os.write(self.master, data)
            return
        cuts = sorted(random.sample(range(1, len(data)), min(pieces - 1, len(data) - 1))) if len(data) > 1 else []
        last = 0
        for cut in cuts + [len(data)]:
            os.write(self.master, data[last:cut])
            last = cut
            time.sleep(0.02)

    def lines(self, count, timeout):
        """Up to count reply lines within timeout seconds."""
        got = []
        deadline = time.monotonic() + timeout
        while len(got) < count:
            while b"\r\n" in self.buffer and len(got) < count:
                line, self.buffer = self.buffer.split(b"\r\n", 1)
                got.append(line)
            if len(got) >= count:
                break
            left = deadline - time.monotonic()
            if left <= 0:
                break
            ready, _, _ = select.select([self.master], [], [], left)
            if ready:
                try:
                    self.buffer += os.read(self.master, 4096)
                except OSError:
                    break
        return got

    def drain(self, wait=0.3):
        self.lines(1 << 30, wait)
        self.buffer = b""

    def send_what_fits(self, data):
        """Writes as much of data as the line takes now; the number of bytes written."""
        flags = fcntl.fcntl(self.master, fcntl.F_GETFL)
        fcntl.fcntl(self.master, fcntl.F_SETFL, flags | os.O_NONBLOCK)
        try:
            return os.write(self.master, data)
        except OSError as error:
            if error.errno != errno.EAGAIN:
                raise
            return 0
        finally:
            fcntl.fcntl(self.master, fcntl.F_SETFL, flags)


def reply_fits(request, reply, cpu_name):
    if request == b"CPU":
        return reply == cpu_name or cpu_name is None
    if request.startswith(b"RD"):
        return READ_REPLY.match(reply) is not None
    if request.startswith(b"WR"):
        return reply in (b"ON", b"OFF", b"NG")
    if request.startswith(b"CF"):
        return reply == b"OK"
    return reply == b"??"


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


class NonReader:
    """A client of plcsim that pipelines reads and never reads a reply."""

    def __init__(self):
        self.sock = None
        self.sent = 0

    def feed(self, port):
        try:
            if self.sock is None:
                self.sock = socket.create_connection(("127.0.0.1", port), timeout=1)
                self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 65536)
                self.sock.setblocking(False)
            self.sent += self.sock.send(BIG_READ * 64)
        except BlockingIOError:
            pass  # plcsim no longer reads us: the requests wait in the kernel
        except OSError:
            self.close()  # plcsim was restarted; connect again next time

    def close(self):
        if self.sock:
            self.sock.close()
            self.sock = None


class Soak:
    def __init__(self, args):
        self.args = args
        self.work = tempfile.mkdtemp(prefix="corvessa-soak-")
        self.figures = {"valid_sent": 0, "valid_answered": 0, "wrong_form": 0, "malformed_sent": 0,
                        "silent_sent": 0, "bursts": 0, "split_requests": 0, "server_restarts": 0,
                        "peer_losses": 0, "error_boxes_expected": 0, "error_boxes_unexpected": 0,
                        "reopen_attempts": 0, "non_reading_runs": 0, "non_reading_requests": 0,
                        "non_reading_rss_growth_kib": 0, "restore_questions": 0, "restore_questions_at_close": 0,
                        "devices_restored_checked": 0, "restore_checks_skipped": 0, "overridden_notices": 0,
                        "write_refusals": 0}
        self.failures = []
        self.rss = []
        self.plcsim_rss = []  # (seconds, pid, KiB): plcsim is restarted now and then
        self.non_reader = NonReader()
        self.xvfb = self.plcsim = self.program = self.sound = None
        self.pulse_server = None
        # When plcsim was down: (killed, listening again), in UTC seconds; the link may be lost in them.
        self.plcsim_down = []
        self.display = os.environ.get("DISPLAY") if args.use_display else None
        self.window = None
        self.cpu_name = None
        # Each device's value in plcsim when it last started (what a restore must bring back), and as
        # the handheld's replies leave it.
        self.original = {}
        self.value = {}
        # Devices that a write changed although the window answered NG (its reply came too late): the
        # window cannot know their original value, so only that a restore wrote what it says is checked.
        self.unknowable = set()
        self.journal_sequence = 0
        self.overrides_untold = 0
        self.links_back = 0

    # --- processes ---------------------------------------------------------------------------------
    def start_display(self):
        if not self.display:
            self.xvfb, self.display = start_xvfb()

    def start_plcsim(self, port=0):
        self.plcsim = subprocess.Popen([self.args.plcsim, "--port", str(port), "--scenario", "Demo",
                                        "--scan-ms", "10"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                       stderr=subprocess.DEVNULL)
        first = self.plcsim.stdout.readline().decode()
        match = re.match(r"listening 127\.0\.0\.1:(\d+)", first)
        if not match:
            raise RuntimeError("plcsim did not start: %r" % first)
        for device in WRITTEN:
            self.original[device] = self.value[device] = self.plcsim_get(device)
        return int(match.group(1))

    def plcsim_get(self, device):
        """The device's value as plcsim holds it; None when plcsim does not say."""
        self.plcsim.stdin.write(b"get %s\n" % device.encode())
        self.plcsim.stdin.flush()
        ready, _, _ = select.select([self.plcsim.stdout], [], [], 5)
        line = self.plcsim.stdout.readline().strip() if ready else b""
        return int(line) if re.fullmatch(rb"-?[0-9]+", line) else None

    def restart_plcsim(self):
        killed = time.time()
        self.plcsim.kill()
        self.plcsim.wait()
        time.sleep(random.uniform(0.5, 3.0))
        for _ in range(20):
            try:
                self.start_plcsim(self.port)
                break
            except RuntimeError:
                time.sleep(0.5)
        else:
            self.failures.append("plcsim could not listen on its port again")
        self.plcsim_down.append((killed, time.time()))
        self.figures["server_restarts"] += 1

    def write_settings(self):
        self.settings = os.path.join(self.work, "corvessa.ini")
        self.foreign = ("; kept by hand\r\n[Station0]\r\nKind=SLMP\r\nHost=127.0.0.1\r\nPort=%d\r\nTimeout=500\r\n"
                        "\r\n[Ports]\r\nCOM1=%s\r\n\r\n[Soak]\r\nMarker = left alone ; really\r\n"
                        % (self.port, self.link))
        with open(self.settings, "w", newline="") as f:
            f.write(self.foreign + "[COM]\r\nPortNo=COM1.\r\n[PLC]\r\nStationNo=0\r\n"
                    "[Journal]\r\nMaxSizeMB=%d\r\n" % self.args.journal_mb)

    def start_program(self):
        exe = os.path.join(self.work, "corvessa")
        shutil.copy2(self.args.corvessa, exe)
        env = {**os.environ, "DISPLAY": self.display, "QT_QPA_PLATFORM": "xcb",
               "XDG_DATA_HOME": os.path.join(self.work, "data"), "PULSE_SERVER": self.pulse_server}
        env.pop("WAYLAND_DISPLAY", None)
        self.log = open(os.path.join(self.work, "corvessa.log"), "wb")
        self.program = subprocess.Popen([exe], env=env, stdout=self.log, stderr=subprocess.STDOUT, cwd=self.work)
        self.window = wait_for_window(self.display, self.program)

    # --- the window ----------------------------------------------------------------------------------
    def boxes(self):
        return boxes(self.display)

    def answer_boxes(self, peer_lost=False, at_close=False):
        """Answers the boxes on screen as an operator would: a question with Yes, any other box with OK.

        Error boxes are expected only while the serial peer is lost. The numbers of error boxes and
        of questions answered."""
        errors = questions = 0
        tried = set()
        while True:
            found = [box for box in self.boxes() if box not in tried]
            if not found:
                return errors, questions
            box = found[-1]  # the newest: a box that opened while another one showed is in front of it
            tried.add(box)
            if answer_yes(self.display, box):
                questions += 1
                self.restore_answered(at_close)
                continue
            answer_box(self.display, box)
            time.sleep(0.2)
            self.read_journal()
            if self.overrides_untold:
                self.overrides_untold -= 1
                self.figures["overridden_notices"] += 1
            else:
                errors += 1
                self.figures["error_boxes_expected" if peer_lost else "error_boxes_unexpected"] += 1

    def restore_answered(self, at_close):
        """A question answered Yes; it must have been the restore question, which comes when a lost link is
        back and at the close. At the close the devices are checked once the program has ended."""
        self.figures["restore_questions"] += 1
        if at_close:
            self.figures["restore_questions_at_close"] += 1
            return
        self.read_journal()
        if not self.links_back:
            self.failures.append("a question came with no link back since the last one")
        self.links_back = 0
        # The devices the question named may have been written back by the handheld while it showed: then
        # there is nothing to restore, and they hold their original values all the same.
        self.check_restored([], "when the link came back")

    def check_restored(self, rows, when):
        """Every device the handheld wrote holds its original value in plcsim again, and what the journal's
        rows say the restore wrote. Rows: those already read of the restore."""
        values = {device: self.plcsim_get(device) for device in WRITTEN}
        # A restore that failed is tried again every tick while the window runs.
        deadline = time.monotonic() + 3
        while values != self.original and time.monotonic() < deadline and self.program.poll() is None:
            time.sleep(0.25)
            values = {device: self.plcsim_get(device) for device in WRITTEN}
        time.sleep(0.3)  # each restore is journalled once it is read back
        rows = rows + self.read_journal()
        restored = {device_key(row["device"]): row["new"] for row in rows if row["cause"] == "restore"}
        for device in WRITTEN:
            value = self.value[device] = values[device]
            wrote = restored.get(device_key(device))
            if wrote is not None and str(value) != wrote:
                self.failures.append("%s holds %s after the restore %s, which wrote %s"
                                     % (device, value, when, wrote))
            elif value != self.original[device]:
                if device in self.unknowable and wrote is not None:
                    self.figures["restore_checks_skipped"] += 1
                    continue
                self.failures.append("%s holds %s after Yes to restore %s, not its original %s"
                                     % (device, value, when, self.original[device]))
            self.figures["devices_restored_checked"] += 1

    def wrote(self, device, reply):
        """Follows what a WR of the handheld did to the device."""
        if reply in (b"ON", b"OFF"):
            # An inversion: OFF was written over 1, ON over 0.
            if (reply == b"OFF") != (self.value[device] == 1):
                self.unknowable.add(device)  # a change nobody saw: a write that was refused but landed
            self.value[device] = 1 if reply == b"ON" else 0
            return
        self.figures["write_refusals"] += 1
        value = self.plcsim_get(device)
        if value is not None and value != self.value[device]:
            self.unknowable.add(device)
            self.value[device] = value

    def read_journal(self):
        """The journal's rows written since the last call, oldest first. Counts the overrides among them,
        each of which the window tells in a box."""
        folder = os.path.join(self.work, "data", "corvessa", "journal")
        rows = []
        for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
            try:
                with open(os.path.join(folder, name), "rb") as f:
                    data = f.read()
            except FileNotFoundError:
                continue  # dropped by the size cap meanwhile
            # The header first; the last piece is empty or a row still being written.
            for line in data.split(b"\r\n")[1:-1]:
                fields = next(csv.reader([line.decode("utf-8", "replace")]))
                if len(fields) < 9 or not fields[0].isdigit() or int(fields[0]) <= self.journal_sequence:
                    continue
                rows.append({"sequence": int(fields[0]), "utc": fields[1], "device": fields[4], "new": fields[6],
                             "source": fields[7], "cause": fields[8]})
        rows.sort(key=lambda row: row["sequence"])
        if rows:
            self.journal_sequence = rows[-1]["sequence"]
        written = {device_key(device) for device in WRITTEN}
        for row in rows:
            self.links_back += row["cause"] == "link back"
            if row["cause"] == "link lost":
                self.link_lost(row)
            if row["cause"] != "overridden":
                continue
            if device_key(row["device"]) in written:
                self.overrides_untold += 1
            else:
                self.failures.append("the journal shows %s overridden, a device nobody wrote" % row["device"])
        return rows

    def link_lost(self, row):
        """A lost link while plcsim was up and answering is a failure: speaking, a question or a busy
        window are no failed read."""
        self.figures["links_lost"] = self.figures.get("links_lost", 0) + 1
        try:
            when = datetime.datetime.fromisoformat(row["utc"].replace("Z", "+00:00")).timestamp()
        except ValueError:
            self.failures.append("a link lost row with the time %r" % row["utc"])
            return
        # The link is found lost a time-out and a period after the first failed read, and plcsim takes a
        # moment to answer again after it listens.
        if not any(killed - 1 <= when <= back + LINK_GRACE for killed, back in self.plcsim_down):
            self.failures.append("link lost at %s while plcsim was up" % row["utc"])

    def speech_on(self):
        """Ticks speech on and waits until a change is spoken."""
        for y in (62, 58, 66):
            click_speech(self.display, self.window, y)
            for _ in range(5):
                if sound_heard(self.pulse_server):
                    self.figures["speech_on"] = True
                    return
            click_speech(self.display, self.window, y)  # not the box there: undo whatever it ticked
        raise RuntimeError("speech could not be switched on")

    def plc_open(self):
        """Presses PLC OPEN and waits until the line service answers."""
        for y in (40, 36, 45, 32, 50):
            self.figures["reopen_attempts"] += 1
            click_plc_open(self.display, self.window, y)
            time.sleep(0.5)
            self.answer_boxes()
            self.serial.drain(0.1)
            self.serial.send(b"CPU\r\n")
            if self.serial.lines(1, 2.0):
                return True
        return False

    # --- traffic -------------------------------------------------------------------------------------
    def exchange(self, requests, pieces=1):
        """Sends lines together and checks that each owed reply comes, in order and of the right form."""
        owed = [r for r in requests if r not in SILENT]
        self.serial.send(b"".join(r + b"\r\n" for r in requests), pieces)
        replies = self.serial.lines(len(owed), self.args.reply_timeout)
        for request, reply in zip(owed, replies):
            if request.startswith(b"CPU") and request.strip() == b"CPU" and self.cpu_name is None:
                self.cpu_name = reply
            if not reply_fits(request.strip(), reply, self.cpu_name):
                self.figures["wrong_form"] += 1
                self.failures.append("reply %r to %r" % (reply[:80], request))
            elif request in VALID and request.startswith(b"WR "):
                self.wrote(request.split()[1].decode(), reply)
        valid = [r for r in owed if r in VALID]
        self.figures["valid_sent"] += len(valid)
        self.figures["valid_answered"] += len([r for r in owed[:len(replies)] if r in VALID])
        if len(replies) < len(owed):
            self.failures.append("%d of %d replies to %r" % (len(replies), len(owed), requests[:4]))
            self.serial.drain(1.0)

    def step(self):
        kind = random.random()
        if kind < 0.55:
            self.exchange([random.choice(VALID)])
        elif kind < 0.70:
            self.figures["malformed_sent"] += 1
            self.exchange([random.choice(MALFORMED)])
        elif kind < 0.78:
            # A silent line, then a valid one whose reply must be the next line.
            self.figures["silent_sent"] += 1
            self.exchange([random.choice(SILENT), b"CPU"])
        elif kind < 0.90:
            self.figures["bursts"] += 1
            burst = [random.choice(VALID + MALFORMED) for _ in range(random.randint(5, 30))]
            self.figures["malformed_sent"] += len([r for r in burst if r in MALFORMED])
            self.exchange(burst)
        else:
            self.figures["split_requests"] += 1
            self.exchange([random.choice(VALID)], pieces=random.randint(2, 5))

    def stop_reading(self):
        """Sends RD as fast as the line takes it and reads nothing for a while, then reads every reply.

        The window stops taking requests while too many replies are unsent; the requests wait in the
        line, so its memory stays flat and every request is answered once the peer reads again."""
        self.figures["non_reading_runs"] += 1
        self.serial.drain(0.1)
        before = rss_kib(self.program.pid)
        peak = before
        request = b"RD\r\n"
        pending = b""
        written = 0
        deadline = time.monotonic() + self.args.non_reading_seconds
        next_sample = 0
        while time.monotonic() < deadline:
            if not pending:
                pending = request * 256
            count = self.serial.send_what_fits(pending)
            pending = pending[count:]
            written += count
            if time.monotonic() >= next_sample:
                peak = max(peak, rss_kib(self.program.pid))
                next_sample = time.monotonic() + 0.5
            if not count:
                time.sleep(0.02)
        # A request cut in half is completed while the replies are read, so that every one is owed a reply.
        rest = request[written % len(request):] if written % len(request) else b""
        requests = (written + len(rest)) // len(request)
        self.figures["non_reading_requests"] += requests
        replies = []
        deadline = time.monotonic() + self.args.reply_timeout + requests / 100
        while len(replies) < requests and time.monotonic() < deadline:
            if rest:
                rest = rest[self.serial.send_what_fits(rest):]
            replies += self.serial.lines(requests - len(replies), 0.2)
        wrong = [r for r in replies if not READ_REPLY.match(r)]
        if wrong:
            self.figures["wrong_form"] += len(wrong)
            self.failures.append("reply %r to RD after the peer read again" % wrong[0][:80])
        if len(replies) < requests:
            self.failures.append("%d of %d RD answered after the peer read again" % (len(replies), requests))
            self.serial.drain(1.0)
        growth = peak - before
        self.figures["non_reading_rss_kib_before"] = before
        self.figures["non_reading_rss_kib_peak"] = peak
        self.figures["non_reading_rss_growth_kib"] = max(self.figures["non_reading_rss_growth_kib"], growth)
        if growth > max(4096, before // 20):
            self.failures.append("RSS grew by %d KiB while the serial peer did not read" % growth)

    def lose_peer(self):
        self.figures["peer_losses"] += 1
        self.serial.go_away()
        # The loss is reported once in an error box; a notice or a question may come before it.
        deadline = time.monotonic() + 10
        reported = 0
        while time.monotonic() < deadline and not reported:
            time.sleep(0.2)
            reported = self.answer_boxes(peer_lost=True)[0]
        if not reported:
            self.failures.append("a lost serial peer was not reported")
        time.sleep(random.uniform(0.5, 3.0))
        self.serial.connect()
        if not self.plc_open():
            self.failures.append("the line service did not come back after PLC OPEN")

    # --- run -----------------------------------------------------------------------------------------
    def run(self):
        random.seed(self.args.seed)
        self.start_display()
        self.sound, self.pulse_server = start_sound(os.path.join(self.work, "sound"))
        self.port = self.start_plcsim()
        self.link = os.path.join(self.work, "ttyCOM1")
        self.serial = Serial(self.link)
        self.write_settings()
        self.start_program()
        if not self.plc_open():
            raise RuntimeError("PLC OPEN did not start the line service")
        self.speech_on()

        started = time.monotonic()
        end = started + self.args.seconds
        # Short runs meet each fault at least once.
        next_kill = started + min(random.uniform(20, 60), self.args.seconds / 4)
        next_loss = started + min(random.uniform(30, 90), self.args.seconds / 2)
        next_deaf = started + min(random.uniform(20, 60), self.args.seconds / 3)
        next_sample = started
        while time.monotonic() < end:
            now = time.monotonic()
            if self.program.poll() is not None:
                self.failures.append("corvessa ended with %s during the run" % self.program.returncode)
                break
            if now >= next_sample:
                self.rss.append((round(now - started, 1), rss_kib(self.program.pid)))
                self.plcsim_rss.append((round(now - started, 1), self.plcsim.pid, rss_kib(self.plcsim.pid)))
                self.answer_boxes()
                next_sample = now + 5
            if now >= next_kill:
                self.restart_plcsim()
                next_kill = now + random.uniform(30, 90)
            elif now >= next_loss:
                self.lose_peer()
                next_loss = now + random.uniform(45, 120)
            elif now >= next_deaf:
                self.stop_reading()
                next_deaf = now + random.uniform(60, 180)
            else:
                self.non_reader.feed(self.port)
                self.step()
                time.sleep(random.uniform(0.0, 0.05))
        self.figures["seconds"] = round(time.monotonic() - started)
        self.finish()

    def leave_changed(self):
        """The handheld writes each of its devices that holds its original value, so that every one is
        changed when the window closes; those changed."""
        changed = []
        for device in WRITTEN:
            # Until the link is back, should plcsim have been restarted a moment ago.
            deadline = time.monotonic() + 15
            while True:
                value = self.plcsim_get(device)
                if value is not None and value != self.original[device]:
                    changed.append(device)
                    break
                if time.monotonic() >= deadline:
                    self.failures.append("the handheld could not change %s before the close" % device)
                    break
                self.exchange([b"WR %s 1" % device.encode()])
                if self.value[device] == self.original[device]:
                    time.sleep(0.5)
        return changed

    def close(self):
        """Closes the window with the handheld's devices changed: the window must ask to restore them, and
        Yes must put every one back."""
        self.answer_boxes()
        for _ in range(3):
            changed = self.leave_changed()
            # A notice of an override is told right after the tick that found it; a question of a link
            # that came back restores the devices, which are changed again then.
            time.sleep(1)
            if not self.answer_boxes()[1]:
                break
        if self.overrides_untold:
            self.failures.append("%d overrides in the journal were not told" % self.overrides_untold)
        close_window(self.display, self.window)
        questions = 0
        deadline = time.monotonic() + 15
        while not questions and self.program.poll() is None and time.monotonic() < deadline:
            time.sleep(0.2)
            questions += self.answer_boxes(at_close=True)[1]
        try:
            code = self.program.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.program.kill()
            code = "hung"
        if code != 0:
            self.failures.append("corvessa did not close cleanly: %s" % code)
        if changed and not questions:
            self.failures.append("closing the window with %s changed did not ask to restore them"
                                 % ", ".join(changed))
        elif questions:
            rows = self.read_journal()
            back = {device_key(row["device"]) for row in rows if row["cause"] in RESTORE_CAUSES}
            for device in changed:
                if device_key(device) not in back:
                    self.failures.append("the journal shows no restore of %s at the close" % device)
            self.check_restored(rows, "at the close")

    def finish(self):
        if self.program.poll() is None:
            self.close()
        with open(self.settings, "rb") as f:
            saved = f.read()
        if not saved.startswith(self.foreign.encode()):
            self.failures.append("the settings file lost lines that the program does not own")
        for key in (b"PortNo=COM1.", b"StationNo=0"):
            if key not in saved:
                self.failures.append("the settings file lacks %r" % key)

        self.check_journal()

        # Memory after warm-up: the first fifth of the run (at least 30 s) is warm-up.
        warm = [kib for t, kib in self.rss if t >= max(30, self.args.seconds / 5)]
        if len(warm) >= 3:
            base = warm[0]
            growth = max(warm) - base
            self.figures["rss_kib_after_warmup"] = base
            self.figures["rss_kib_max"] = max(warm)
            self.figures["rss_kib_last"] = warm[-1]
            self.figures["rss_growth_kib"] = growth
            if growth > max(4096, base // 20):
                self.failures.append("RSS grew by %d KiB after warm-up" % growth)
        self.figures["rss_samples"] = self.rss

        # plcsim with a client that never reads: each run of it holds its memory from the first sample on.
        self.non_reader.close()
        self.figures["non_reader_bytes_sent"] = self.non_reader.sent
        runs = {}
        for _, pid, kib in self.plcsim_rss:
            if kib:
                runs.setdefault(pid, []).append(kib)
        growth = max((max(kibs) - kibs[0] for kibs in runs.values() if len(kibs) >= 3), default=0)
        self.figures["plcsim_rss_kib_max"] = max((max(kibs) for kibs in runs.values()), default=0)
        self.figures["plcsim_rss_growth_kib"] = growth
        if growth > 16384:
            self.failures.append("plcsim's RSS grew by %d KiB with a client that does not read" % growth)

    def check_journal(self):
        """The journal holds rows and stays within its size cap (plus the one part being written)."""
        folder = os.path.join(self.work, "data", "corvessa", "journal")
        files = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
        total = sum(os.path.getsize(os.path.join(folder, f)) for f in files)
        rows = 0
        for name in files:
            with open(os.path.join(folder, name), "rb") as f:
                rows += max(0, f.read().count(b"\r\n") - 1)
        cap = self.args.journal_mb << 20
        self.figures.update(journal_files=len(files), journal_bytes=total, journal_rows_kept=rows,
                            journal_cap_bytes=cap)
        if not rows:
            self.failures.append("the journal holds no rows")
        if total > cap + cap // 4 + 4096:
            self.failures.append("the journal grew to %d bytes over its cap of %d" % (total, cap))

    def stop(self):
        for proc in (self.program, self.plcsim, self.xvfb, self.sound):
            if proc and proc.poll() is None:
                proc.kill()
                proc.wait()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--corvessa", default="build/corvessa")
    parser.add_argument("--plcsim", default="build/tools/plcsim")
    parser.add_argument("--seconds", type=float, default=600)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--journal-mb", type=int, default=1, help="the journal's size cap in the settings file")
    parser.add_argument("--reply-timeout", type=float, default=5.0)
    parser.add_argument("--non-reading-seconds", type=float, default=8.0,
                        help="how long the serial peer sends without reading, each time")
    parser.add_argument("--use-display", action="store_true", help="use $DISPLAY instead of a new Xvfb")
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    args = parser.parse_args()

    soak = Soak(args)
    try:
        soak.run()
    except Exception as error:  # the run itself broke: report it like any other failure
        soak.failures.append("soak aborted: %s" % error)
    finally:
        soak.stop()
    rss = soak.figures.pop("rss_samples", [])
    print(json.dumps(soak.figures, indent=1))
    print("rss samples (s, KiB):", " ".join("%s:%s" % s for s in rss))
    for failure in soak.failures[:50]:
        print("FAIL:", failure)
    if not args.keep:
        shutil.rmtree(soak.work, ignore_errors=True)
    else:
        print("work folder:", soak.work)
    sys.exit(1 if soak.failures else 0)


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    main()
