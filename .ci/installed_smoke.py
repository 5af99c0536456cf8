#!/usr/bin/env python3
"""Runs the installed programs as the user it is started by, under a virtual X server.

First start without a settings file: the window shows, PLC OPEN without a serial port reports
ComPort Open Error, and closing the window creates the settings file in ~/.config/corvessa. Second
start with a pseudo-terminal as COM1: PLC OPEN opens the built-in simulated PLC, which the line
service then reads (its CPU name, and inputs that count by themselves). corvessa-stations finds the same
file. Exit status 1 on the first thing that fails.

    installed_smoke.py --soak-dir tools/soak
"""
import argparse
import os
import re
import subprocess
import sys
import time


def check(condition, what):
    if not condition:
        raise SystemExit("FAIL: " + what)
    print("ok:", what)


def stations(*args):
    result = subprocess.run(["corvessa-stations", *args], capture_output=True, text=True, timeout=30)
    check(result.returncode == 0, "corvessa-stations %s exits 0%s" % (" ".join(args), result.stderr and ": " + result.stderr))
    return result.stdout


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--soak-dir", required=True, help="the folder of soak.py, whose helpers this uses")
    args = parser.parse_args()
    sys.path.insert(0, args.soak_dir)
    import soak

    settings = os.path.join(os.environ["HOME"], ".config", "corvessa", "corvessa.ini")
    env = {**os.environ, "QT_QPA_PLATFORM": "xcb"}
    env.pop("WAYLAND_DISPLAY", None)
    env.pop("XDG_CONFIG_HOME", None)

    check(stations("--where") == settings + "\n", "corvessa-stations --where names " + settings)
    listed = stations("list").splitlines()
    check(listed[:1] == ["settings file: " + settings], "list names the settings file first")
    check(any(line.startswith(" 0  Simulator  built-in simulator") for line in listed),
          "list shows the built-in simulator as station 0")
    usage = subprocess.run(["corvessa-report"], capture_output=True, text=True, timeout=30)
    check(usage.returncode == 2 and "usage" in usage.stderr, "corvessa-report without a check prints its usage")

    xvfb, display = soak.start_xvfb()
    env["DISPLAY"] = display
    program = None
    try:
        def start():
            started = subprocess.Popen(["corvessa"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            return started, soak.wait_for_window(display, started)

        def close(window):
            soak.close_window(display, window)
            check(program.wait(timeout=30) == 0, "the window closes and the program ends with 0")

        # First start: defaults, no serial port.
        program, window = start()
        check(True, "the installed program shows its window")
        soak.click_plc_open(display, window)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and not soak.boxes(display):
            time.sleep(0.2)
        found = soak.boxes(display)
        check(len(found) == 1, "PLC OPEN without a serial port shows one message box")
        soak.answer_box(display, found[0])
        time.sleep(0.5)
        close(window)
        check(os.path.isfile(settings), "the first exit writes " + settings)

        # Second start: COM1 is a pseudo-terminal, the handheld terminal's end of which is here.
        link = os.path.join(os.environ["HOME"], "ttyCOM1")
        serial = soak.Serial(link)
        with open(settings, encoding="utf-8") as f:
            text = f.read()
        text = re.sub(r"(?m)^PortNo=.*$", "PortNo=COM1.", text) + "[Ports]\nCOM1=%s\n" % link
        with open(settings, "w", encoding="utf-8") as f:
            f.write(text)
        program, window = start()
        for y in (40, 36, 45, 32, 50):
            soak.click_plc_open(display, window, y)
            time.sleep(0.5)
            serial.drain(0.1)
            serial.send(b"CPU\r\n")
            reply = serial.lines(1, 2.0)
            if reply:
                break
        check(reply == [b"FX5U-32MR/ES"], "PLC OPEN opens the built-in simulated PLC: CPU answers %r" % reply)
        serial.send(b"RD\r\n")
        first = serial.lines(1, 5.0)
        time.sleep(2.5)
        serial.send(b"RD\r\n")
        second = serial.lines(1, 5.0)
        check(len(first) == 1 and len(second) == 1 and first[0][:4] != second[0][:4],
              "the simulated inputs count while monitored: %r, %r" % (first[:1], second[:1]))
        close(window)
        with open(settings, encoding="utf-8") as f:
            saved = f.read()
        check("PortNo=COM1." in saved and "COM1=" + link in saved, "the settings file keeps the port and its map")
    finally:
        if program and program.poll() is None:
            program.kill()
        xvfb.kill()
        xvfb.wait()
    print("installed programs: all checks passed")


if __name__ == "__main__":
    main()
