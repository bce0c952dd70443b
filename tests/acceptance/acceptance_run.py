#!/usr/bin/env python3
"""The acceptance run: the real KyveroViewer on a fresh account, under Xvfb and
openbox, started by scripts/run and driven with xdotool as a user drives it.

Controls are found through the viewer's UI probe (KYVERO_UI_PROBE), windows by
their titles; every step leaves a screenshot in <build>/tests/acceptance/screens.
The run fails on a failed step, an exit other than 0 from the close button, or
an error line on stdout, stderr, kyveroviewer.log or kylog.log that the allow
list beside this script does not name.
"""

import argparse
import glob
import json
import os
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import time
import zlib

# The dialogs the run opens, by the title of the window each one is shown in.
DIALOG_TITLES = {
    "firmware": "Select firmware file",
    "import": "Select profile file to import",
    "export": "Save profile as",
    "image": "Select image folder",
    "video": "Select video folder",
    "log": "Save problem report",
    "report": "Save problem report",
}

CAMERAS = "zti,zts,zti,zts,zti,zts,generic,generic"
SCREEN = (1920, 1080)
RUN_BUDGET_S = 120
EXIT_BOUND_S = 30
# The run's first file dialog loads the dialogs' QML module: seconds on a loaded machine.
DIALOG_BOUND_S = 15
PHOTO_BOUND_S = 5
BAR_LEVELS = 12

# The simulator's 75 % bars (BT.601 video range Y, Cb, Cr), left to right.
BARS_YUV = [(180, 128, 128), (162, 44, 142), (131, 156, 44), (112, 72, 58),
            (84, 184, 198), (65, 100, 212), (35, 212, 114), (16, 128, 128)]
BAR_NAMES = ["white", "yellow", "cyan", "green", "magenta", "red", "blue", "black"]

FAILURE_TEXTS = ["is not installed", "ReferenceError", "TypeError", "Failed to load"]
ERROR_LEVEL = re.compile(r"\[(error|critical)\]")
# Qt prints a QML warning with the file and line it comes from.
QML_WARNING = re.compile(r"\b(qrc|file):/+\S+\.qml:\d+")
ANSI = re.compile(r"\x1b\[[0-9;]*m")


def bt601_rgb(y, cb, cr):
    """RGB of a BT.601 video-range colour."""
    c, d, e = 1.164 * (y - 16), cb - 128, cr - 128
    clamp = lambda v: max(0, min(255, round(v)))
    return (clamp(c + 1.596 * e), clamp(c - 0.392 * d - 0.813 * e), clamp(c + 2.017 * d))


EXPECTED_BARS = [bt601_rgb(*bar) for bar in BARS_YUV]


class StepFailed(Exception):
    pass


class ViewerGone(Exception):
    pass


def log(text):
    print(f"[{time.strftime('%H:%M:%S')}] {text}", flush=True)


def wait_for(what, bound_s, check, interval=0.1):
    """check() until it returns something true, at most bound_s seconds."""
    end = time.monotonic() + bound_s
    while True:
        result = check()
        if result:
            return result
        if time.monotonic() >= end:
            raise StepFailed(f"{what}: not within {bound_s:g} s")
        time.sleep(interval)


# ---- pictures -------------------------------------------------------------

def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields = []
    pos = 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos) + 1
            continue
        start = pos
        while not data[pos:pos + 1].isspace():
            pos += 1
        fields.append(data[start:pos])
    if fields[0] != b"P6" or int(fields[3]) != 255:
        raise StepFailed(f"{path}: not an 8-bit PPM")
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[pos + 1:pos + 1 + width * height * 3]


def write_png(path, width, height, rgb):
    rows = b"".join(b"\x00" + rgb[y * width * 3:(y + 1) * width * 3] for y in range(height))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(rows, 3)))
        f.write(chunk(b"IEND", b""))


class Screenshot:
    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, rgb

    def pixel(self, x, y):
        at = (y * self.width + x) * 3
        return tuple(self.rgb[at:at + 3])

    def median(self, cx, cy, radius=2):
        """Per-channel median of a small square: a stray pixel of an edge does not count."""
        samples = [self.pixel(min(max(x, 0), self.width - 1), min(max(y, 0), self.height - 1))
                   for x in range(cx - radius, cx + radius + 1) for y in range(cy - radius, cy + radius + 1)]
        return tuple(sorted(s[c] for s in samples)[len(samples) // 2] for c in range(3))


def bars_off_by(shot, rect):
    """Largest distance of the eight bar centres of a picture from the expected bars, and what was seen."""
    seen = []
    worst = 0
    for i, expected in enumerate(EXPECTED_BARS):
        # Above the moving square (lower half) and below the frame number (top tenth).
        x = rect["x"] + int(rect["width"] * (i + 0.5) / 8)
        y = rect["y"] + int(rect["height"] * 0.35)
        got = shot.median(x, y)
        seen.append(got)
        worst = max(worst, max(abs(a - b) for a, b in zip(got, expected)))
    return worst, seen


# ---- the probe -------------------------------------------------------------

class Probe:
    def __init__(self, path):
        self.path = path
        # After an input, only a snapshot written later shows its effect.
        self.not_before = 0.0

    def read(self):
        end = time.monotonic() + 1.0
        while time.monotonic() < end:
            try:
                if os.stat(self.path).st_mtime >= self.not_before:
                    break
            except OSError:
                break
            time.sleep(0.02)
        try:
            with open(self.path, "rb") as f:
                return json.loads(f.read())
        except (OSError, ValueError):
            return None

    def windows(self, title=None, visible=True):
        snap = self.read() or {"windows": []}
        return [w for w in snap["windows"]
                if (not visible or w["visible"]) and (title is None or w["title"] == title)]

    def items(self, window=None, **match):
        snap = self.read()
        if snap is None:
            return []
        index = None
        if window is not None:
            # Indexes change as windows come and go: the window is the one with the same X id now.
            same = [w["index"] for w in snap["windows"] if w.get("winId") == window.get("winId")]
            if not same:
                return []
            index = same[0]
        found = []
        for item in snap["items"]:
            if index is not None and item["window"] != index:
                continue
            if all(_matches(item.get(key), want) for key, want in match.items()):
                found.append(item)
        return found


def _matches(value, want):
    if hasattr(want, "search"):
        return value is not None and want.search(value) is not None
    return value == want


def inside(item, outer):
    r, o = item["rect"], outer["rect"]
    return (r["x"] >= o["x"] and r["y"] >= o["y"] and r["x"] + r["width"] <= o["x"] + o["width"]
            and r["y"] + r["height"] <= o["y"] + o["height"])


def on_screen(item):
    r = item["rect"]
    return r["width"] > 0 and r["height"] > 0 and r["x"] >= 0 and r["y"] >= 0 \
        and r["x"] + r["width"] <= SCREEN[0] and r["y"] + r["height"] <= SCREEN[1]


# ---- the run ---------------------------------------------------------------

class Run:
    def __init__(self, args):
        self.source = os.path.abspath(args.source)
        self.build = os.path.abspath(args.build)
        self.avi_probe = args.avi_probe or os.path.join(self.build, "tests/viewer/camera/media/recording/avi_probe")
        self.folder = os.path.join(self.build, "tests/acceptance")
        self.home = os.path.join(self.folder, "home")
        self.screens = os.path.join(self.folder, "screens")
        self.allow_list = os.path.join(os.path.dirname(os.path.abspath(__file__)), "allowed_errors.txt")
        self.probe = Probe(os.path.join(self.folder, "ui_probe.json"))
        self.processes = []
        self.viewer = None
        self.display = None
        self.env = None
        self.shots = 0
        self.results = []
        self.started = time.monotonic()

    # -- set-up

    def prepare(self):
        for path in (self.home, self.screens):
            shutil.rmtree(path, ignore_errors=True)
        for name in ("viewer.stdout", "viewer.stderr", "ui_probe.json", "openbox.log", "xvfb.log"):
            try:
                os.remove(os.path.join(self.folder, name))
            except FileNotFoundError:
                pass
        os.makedirs(self.screens)
        runtime = os.path.join(self.home, "runtime")
        os.makedirs(runtime, mode=0o700)
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("XDG_", "QT_", "QML", "KYVERO_")) and k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env.update({
            "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local/share"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_RUNTIME_DIR": runtime,
            "KYVERO_BUILD_DIR": self.build,
            "KYVERO_SIMULATED_CAMERAS": CAMERAS,
            "KYVERO_UI_PROBE": self.probe.path,
            "LANG": "C.UTF-8",
        })
        self.env = env

    def start_xvfb(self, number):
        """Xvfb on display :number; False when that display is taken."""
        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(
            ["Xvfb", f":{number}", "-displayfd", str(write_end), "-screen", "0", f"{SCREEN[0]}x{SCREEN[1]}x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=[write_end], stdout=open(os.path.join(self.folder, "xvfb.log"), "wb"),
            stderr=subprocess.STDOUT, env=self.env, start_new_session=True)
        os.close(write_end)
        # Xvfb writes the display number once it accepts clients, or ends when the display is in use.
        answer = b""
        end = time.monotonic() + 10
        try:
            while not answer.endswith(b"\n"):
                ready, _, _ = select.select([read_end], [], [], max(0.0, end - time.monotonic()))
                if not ready:
                    xvfb.kill()
                    xvfb.wait()
                    raise StepFailed(f"Xvfb :{number} not ready within 10 s")
                part = os.read(read_end, 16)
                if not part:
                    xvfb.wait()
                    return False
                answer += part
        finally:
            os.close(read_end)
        self.processes.append(xvfb)
        return True

    def start_display(self):
        # A display of its own, away from the low numbers desktops and xvfb-run use.
        for number in range(73, 99):
            if os.path.exists(f"/tmp/.X{number}-lock") or os.path.exists(f"/tmp/.X11-unix/X{number}"):
                continue
            if self.start_xvfb(number):
                self.display = f":{number}"
                break
        else:
            raise StepFailed("no free X display from :73 to :98")
        self.env["DISPLAY"] = self.display
        log(f"Xvfb on {self.display}")
        openbox = subprocess.Popen(["openbox", "--sm-disable"], env=self.env, start_new_session=True,
                                   stdout=open(os.path.join(self.folder, "openbox.log"), "wb"),
                                   stderr=subprocess.STDOUT)
        self.processes.append(openbox)
        # The window manager answers for the desktops once it manages the screen.
        wait_for("openbox managing the screen", 10,
                 lambda: subprocess.run(["xdotool", "get_num_desktops"], env=self.env,
                                        capture_output=True).returncode == 0)

    def start_viewer(self):
        self.viewer = subprocess.Popen(
            ["bash", os.path.join(self.source, "scripts/run")], env=self.env, cwd=self.source,
            stdout=open(os.path.join(self.folder, "viewer.stdout"), "wb"),
            stderr=open(os.path.join(self.folder, "viewer.stderr"), "wb"),
            # Eight 1080p tiles can take every cycle of two CPUs: the X server, the window manager
            # and the screenshots must still answer, as a desktop's would.
            preexec_fn=lambda: os.nice(10),
            start_new_session=True)
        log(f"scripts/run started (pid {self.viewer.pid})")

    def stop_all(self):
        if self.viewer is not None and self.viewer.poll() is None:
            os.killpg(self.viewer.pid, signal.SIGKILL)
            self.viewer.wait()
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()

    # -- input and pictures

    def alive(self):
        if self.viewer.poll() is not None:
            raise ViewerGone(f"the viewer ended with status {self.viewer.returncode}")

    def xdotool(self, *args):
        try:
            result = subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True, timeout=10)
        except subprocess.TimeoutExpired:
            raise StepFailed(f"xdotool {' '.join(args)}: no answer within 10 s")
        if result.returncode != 0:
            raise StepFailed(f"xdotool {' '.join(args)}: {result.stderr.strip()}")
        return result.stdout.strip()

    def click(self, item, what=None):
        self.alive()
        if not item["enabled"]:
            raise StepFailed(f"{what or describe(item)} is disabled")
        r = item["rect"]
        x, y = r["x"] + r["width"] // 2, r["y"] + r["height"] // 2
        # Not "mousemove --sync": it waits forever when the pointer is there already.
        self.xdotool("mousemove", str(x), str(y))
        wait_for(f"the pointer at {x},{y}", 2,
                 lambda: self.xdotool("getmouselocation", "--shell").startswith(f"X={x}\nY={y}\n"), 0.02)
        time.sleep(0.05)
        self.xdotool("click", "1")
        self.probe.not_before = time.time() + 0.05

    def key(self, name):
        self.alive()
        self.xdotool("key", "--clearmodifiers", name)
        self.probe.not_before = time.time() + 0.05

    def type_text(self, text):
        self.alive()
        self.xdotool("type", "--delay", "30", text)
        self.probe.not_before = time.time() + 0.05

    def activate(self, window):
        self.xdotool("windowactivate", "--sync", window["winId"])

    def screenshot(self, name):
        self.shots += 1
        base = os.path.join(self.screens, f"{self.shots:02d}_{name}")
        raw = base + ".ppm"
        subprocess.run(["import", "-display", self.display, "-window", "root", "-depth", "8", raw], env=self.env,
                       check=True, timeout=20, capture_output=True)
        width, height, rgb = read_ppm(raw)
        os.remove(raw)
        write_png(base + ".png", width, height, rgb)
        return Screenshot(width, height, rgb)

    # -- finding things

    def shown(self, window=None, where=None, **match):
        """The items on screen that match, now."""
        self.alive()
        found = [i for i in self.probe.items(window=window, **match) if on_screen(i)]
        return [i for i in found if where is None or where(i)]

    def one(self, what, bound_s=5, window=None, where=None, **match):
        """The one shown item that matches, waited for."""
        return wait_for(what, bound_s, lambda: next(iter(self.shown(window, where, **match)), None))

    def main_window(self):
        found = self.probe.windows("KyveroViewer")
        if not found:
            raise StepFailed("the main window is not shown")
        return found[0]

    def shown_windows(self, title):
        self.alive()
        return self.probe.windows(title)

    def window_titled(self, title, bound_s=DIALOG_BOUND_S):
        return wait_for(f'a window titled "{title}"', bound_s, lambda: next(iter(self.shown_windows(title)), None))

    def window_gone(self, title, bound_s=DIALOG_BOUND_S):
        wait_for(f'the window "{title}" gone', bound_s, lambda: not self.shown_windows(title))

    def tab(self, text):
        self.click(self.one(f'the "{text}" tab', window=self.main_window(), type="NavItem", text=text))

    def dismiss_alerts(self):
        titles = []
        if self.viewer.poll() is not None:
            return titles
        for window in self.probe.windows():
            ok = self.shown(window, type="Button_QL", text="OK")
            if window["title"] == "KyveroViewer" or not ok:
                continue
            titles.append(window["title"])
            try:
                self.activate(window)
                self.click(ok[0])
                self.window_gone(window["title"], 3)
            except StepFailed as failure:
                log(f"  alert not dismissed: {failure}")
        return titles

    # -- steps

    def step(self, name, action):
        if time.monotonic() - self.started > RUN_BUDGET_S and name != "close":
            self.results.append((name, False, "not run: the run's two minutes are over"))
            return
        log(f"step {name}")
        t0 = time.monotonic()
        try:
            note = action() or ""
            ok = True
        except StepFailed as failure:
            note, ok = str(failure), False
        except (KeyError, ValueError, TypeError, OSError, subprocess.SubprocessError) as failure:
            # A fault of the run itself still fails the step, and the run goes on to close the viewer.
            note, ok = f"the run broke: {failure!r}", False
        try:
            self.screenshot(name)
        except (subprocess.SubprocessError, OSError, StepFailed) as failure:
            note += f" (no screenshot: {failure})"
        # A message window nobody asked for is a failure the step did not see; a user clicks "OK".
        for title in self.dismiss_alerts():
            ok = False
            note += f' (alert: "{title}")'
        self.results.append((name, ok, note))
        log(f"  {'passed' if ok else 'FAILED'} in {time.monotonic() - t0:.1f} s {note}")


def describe(item):
    return item.get("objectName") or item.get("text") or item.get("title") or item.get("type")


# ---- what the run does -----------------------------------------------------

def step_main_window(run):
    window = run.window_titled("KyveroViewer", 30)
    run.one("the Setting tab", window=window, type="NavItem", text="Setting")
    # Maximised by the window manager: wait until it fills the screen.
    wait_for("the main window maximised", 10,
             lambda: run.main_window()["geometry"]["width"] >= SCREEN[0] - 10)
    geometry = run.main_window()["geometry"]
    return f'{geometry["width"]}x{geometry["height"]} at {geometry["x"]},{geometry["y"]}'


def pick_camera(run, pattern):
    """Chooses the first camera whose entry matches in the Setting page's drop-down; its entry text."""
    window = run.main_window()
    run.tab("Setting")
    dropdown = run.one("the camera drop-down", window=window, objectName="deviceDropdown", enabled=True,
                       bound_s=20)
    run.click(dropdown)
    entry = run.one("the camera in the drop-down list", window=window, type="QQuickText",
                    where=lambda i: i["rect"]["y"] > dropdown["rect"]["y"], text=pattern)
    run.click(entry)
    # The drop-down keeps the choice while the camera opens and once it streams.
    run.one("the photo button enabled (the camera streams)", window=window, objectName="photoButton",
            enabled=True, bound_s=20)
    time.sleep(1.5)
    if not run.shown(window, type="QQuickText", text=entry["text"], where=lambda i: inside(i, dropdown)):
        raise StepFailed(f'the drop-down forgot "{entry["text"]}" once the camera streamed')
    return entry["text"]


def step_zts_bars(run):
    chosen = pick_camera(run, re.compile(r"^\d+\.ZTS"))
    window = run.main_window()
    picture = run.one("the first tile's picture", window=window, objectName="tilePicture0", bound_s=20)
    run.one("the photo button enabled", window=window, objectName="photoButton", enabled=True, bound_s=20)
    time.sleep(1.0)
    worst, seen = 999, []
    end = time.monotonic() + 10
    while time.monotonic() < end:
        picture = run.one("the first tile's picture", window=window, objectName="tilePicture0")
        worst, seen = bars_off_by(run.screenshot("zts_tile_probe"), picture["rect"])
        os.remove(os.path.join(run.screens, f"{run.shots:02d}_zts_tile_probe.png"))
        run.shots -= 1
        if worst <= BAR_LEVELS:
            break
        time.sleep(0.5)
    detail = ", ".join(f"{n} {s}" for n, s in zip(BAR_NAMES, seen))
    if worst > BAR_LEVELS:
        raise StepFailed(f"{chosen}: the bars are {worst} levels off (seen {detail}; expected "
                         f"{', '.join(f'{n} {e}' for n, e in zip(BAR_NAMES, EXPECTED_BARS))})")
    return f"{chosen}: bars within {worst} levels"


def tile_bars(run, window):
    """How far the first tile's bars are off now (and what was seen); the probe's screenshot is not kept."""
    picture = run.one("the first tile's picture", window=window, objectName="tilePicture0")
    shot = run.screenshot("bars_probe")
    os.remove(os.path.join(run.screens, f"{run.shots:02d}_bars_probe.png"))
    run.shots -= 1
    return bars_off_by(shot, picture["rect"])


def step_uvc_default(run):
    """In UVC mode Brightness to its top, then "Default": the tile shows the bars again."""
    window = run.main_window()
    run.tab("Setting")
    run.click(run.one('"UVC" control mode', window=window, objectName="modeUvc", enabled=True, bound_s=10))
    run.one('"UVC" chosen', window=window, objectName="modeUvc", checked=True)
    section = run.one('the "Image Adjust" section', window=window, type="Expander", title="Image Adjust")
    run.click(section)
    field = run.one("the Brightness field", window=window, objectName="uvcBrightnessField", enabled=True)
    before = field["text"]
    run.click(field)
    run.key("ctrl+a")
    run.type_text("9999")
    run.key("Return")
    # The field clamps what was typed to the control's top.
    top = run.one("the Brightness field at its top", window=window, objectName="uvcBrightnessField",
                  text=re.compile(r"^-?\d+$"), where=lambda i: i["text"] not in ("9999", before))["text"]
    bright = wait_for("the bars brighter", 5, lambda: (lambda off: off if off[0] > BAR_LEVELS else None)(
        tile_bars(run, window)))
    run.click(run.one('"Default"', window=window, objectName="modeDefault", enabled=True))
    worst, seen = 999, []
    end = time.monotonic() + 5
    while time.monotonic() < end:
        worst, seen = tile_bars(run, window)
        if worst <= BAR_LEVELS:
            break
        time.sleep(0.3)
    if worst > BAR_LEVELS:
        detail = ", ".join(f"{n} {s}" for n, s in zip(BAR_NAMES, seen))
        raise StepFailed(f'after "Default" the bars are {worst} levels off (seen {detail})')
    shown = run.one("the Brightness field", window=window, objectName="uvcBrightnessField")["text"]
    if shown == top:
        raise StepFailed(f'after "Default" the Brightness field still shows {top}')
    # Back to the ISP mode the camera opened in, the section closed again.
    run.click(run.one('"ISP" control mode', window=window, objectName="modeIsp", enabled=True))
    run.click(section)
    return f"Brightness {top}: bars {bright[0]} levels off; Default ({shown}): bars within {worst} levels"


def complete_file(path, tail):
    try:
        with open(path, "rb") as f:
            f.seek(0, os.SEEK_END)
            size = f.tell()
            f.seek(max(0, size - len(tail)))
            return size > 0 and f.read().endswith(tail)
    except OSError:
        return False


def step_photo(run):
    pictures = os.path.join(run.home, "Pictures")
    run.click(run.one("the photo button", window=run.main_window(), objectName="photoButton"))
    # A PNG ends with its IEND chunk: a file still being written does not count.
    found = wait_for("a PNG in ~/Pictures", PHOTO_BOUND_S,
                     lambda: [p for p in glob.glob(os.path.join(pictures, "**/*.png"), recursive=True)
                              if complete_file(p, b"IEND\xaeB`\x82")])
    return os.path.relpath(found[0], run.home)


PROFILE = "Acceptance_1"


def step_profile(run):
    window = run.main_window()
    run.tab("Setting")
    run.click(run.one('"Add"', window=window, objectName="profileAdd", enabled=True, bound_s=10))
    dropdown = run.one("the profile drop-down", window=window, objectName="profileDropdown")
    run.one("the new profile shown in the drop-down", window=window, type="QQuickText", text="Profile_1",
            where=lambda i: inside(i, dropdown))
    # Renamed in place: the pencil, the name typed, Return.
    run.click(run.one("the rename button", window=window, objectName="renameButton",
                      where=lambda i: inside(i, dropdown), enabled=True))
    run.one("the name field", window=window, text="Profile_1",
            where=lambda i: inside(i, dropdown) and i["type"] != "QQuickText")
    run.key("ctrl+a")
    run.type_text(PROFILE)
    run.key("Return")
    run.one("the renamed profile shown in the drop-down", window=window, type="QQuickText", text=PROFILE,
            where=lambda i: inside(i, dropdown))
    run.click(run.one('"Save"', window=window, objectName="profileSave", enabled=True))
    store = os.path.join(run.home, ".local/share/Quorlane/KyveroViewer/profiles.json")

    def saved():
        try:
            with open(store) as f:
                text = f.read()
        except OSError:
            return False
        return PROFILE in text and "Profile_1" not in text and len(text) > 200
    wait_for(f"the saved profile {PROFILE} in profiles.json", 5, saved)
    # The other model's first Add on the same page is stored too, without an alert (the step's end looks).
    other = pick_camera(run, re.compile(r"^\d+\.ZTI"))
    run.click(run.one('"Add"', window=window, objectName="profileAdd", enabled=True, bound_s=10))

    def models_stored():
        try:
            with open(store) as f:
                stored = json.load(f)
        except (OSError, ValueError):
            return 0
        return sum(1 for entry in stored.values() if isinstance(entry, dict) and entry.get("profiles"))
    wait_for("a profile of each model in profiles.json", 5, lambda: models_stored() >= 2)
    # Chosen again, the camera brings its stored profiles: the Tools page lists the new one.
    chosen = pick_camera(run, re.compile(r"^\d+\.ZTS"))
    run.tab("Tools")
    run.one("the Tools page's profile drop-down enabled with the stored profile", window=window,
            objectName="toolsProfileDropdown", type="Dropdown_QL", enabled=True)
    return (f"Profile_1 added, renamed {PROFILE}, saved; Profile_1 added on {other}; {PROFILE} listed after "
            f"choosing {chosen} again")


def step_record(run):
    videos = os.path.join(run.home, "Videos")
    window = run.main_window()
    run.click(run.one("the record button", window=window, objectName="recordButton", enabled=True))
    started = time.monotonic()
    run.one("the recording time", window=window, text=re.compile(r"^00:00:0[1-9]$"), bound_s=5)
    run.screenshot("recording")
    time.sleep(max(0.0, 2.0 - (time.monotonic() - started)))
    run.click(run.one("the stop button", window=window, objectName="recordButton"))
    found = wait_for("an AVI in ~/Videos", 10, lambda: glob.glob(os.path.join(videos, "**/*.avi"), recursive=True))
    # The recording ends when the capture side closes the file; avi_probe needs the index written.
    probe = None
    end = time.monotonic() + 10
    while time.monotonic() < end:
        try:
            result = subprocess.run([run.avi_probe, found[0]], capture_output=True, text=True, timeout=30)
        except subprocess.TimeoutExpired:
            raise StepFailed(f"avi_probe {found[0]}: no answer within 30 s")
        match = re.search(r"frames=(\d+)", result.stdout)
        if result.returncode == 0 and match:
            probe = result.stdout.strip()
            break
        time.sleep(0.5)
    if probe is None:
        raise StepFailed(f"avi_probe cannot decode {found[0]}")
    frames = int(re.search(r"frames=(\d+)", probe).group(1))
    if frames < 40:
        raise StepFailed(f"{probe}: fewer than 40 frames in two seconds")
    return f"{os.path.relpath(found[0], run.home)}: {probe}"


def step_focus(run):
    window = run.main_window()
    run.tab("Setting")
    radio = run.one('Focus Mode "Enable"', window=window, objectName="focusEnable", bound_s=5)
    run.click(radio)
    run.one("Focus Mode on", window=window, objectName="focusEnable", checked=True)
    # The focus region shows its score over the picture once frames are measured.
    picture = run.one("the first tile's picture", window=window, objectName="tilePicture0")
    score = run.one("a focus score above 0 over the picture (the region lies on a bar edge)", window=window,
                    type="QQuickText", text=re.compile(r"^\d+(\.\d+)?$"),
                    where=lambda i: inside(i, picture) and float(i["text"]) > 0)
    time.sleep(1.0)
    return f"on, score {score['text']}"


def open_child(run, opener, title):
    run.click(opener)
    child = run.window_titled(title)
    return child


def close_child(run, title):
    child = run.window_titled(title, 1)
    # The window may have gone behind the main window (Options lowers itself for its dialog).
    run.activate(child)
    run.click(run.one(f'the close button of "{title}"', window=child, objectName="closeButton"))
    run.window_gone(title)


def dialog_round(run, title, opener):
    """The dialog's own window: found by title, over its opener, cancelled by Escape, gone.
    A failed round presses Escape once more, for a dialog shown as a popup inside its window."""
    try:
        return checked_dialog_round(run, title, opener)
    except StepFailed:
        escape_leftovers(run)
        raise


def checked_dialog_round(run, title, opener):
    try:
        dialog = run.window_titled(title)
    finally:
        run.screenshot("dialog_" + re.sub(r"\W+", "_", title).strip("_").lower())
    size = dialog["geometry"]
    if size["width"] < 720 or size["height"] < 480:
        raise StepFailed(f'"{title}" is only {size["width"]}x{size["height"]}')
    if dialog.get("transientParent") != opener:
        raise StepFailed(f'"{title}" belongs to "{dialog.get("transientParent")}", not to "{opener}"')
    run.activate(dialog)
    run.key("Escape")
    run.window_gone(title)
    return f'"{title}" {size["width"]}x{size["height"]} over "{opener}"'


def escape_leftovers(run):
    """After a failed dialog step: Escape closes a dialog shown as a popup inside its window."""
    try:
        run.key("Escape")
        time.sleep(0.3)
    except StepFailed:
        pass


def tools_entry(run, section, title):
    window = run.main_window()
    run.tab("Tools")
    if not run.shown(window, type="ExpanderItem", title=title):
        run.click(run.one(f'the "{section}" section', window=window, type="Expander", title=section))
    return run.one(f'"{title}"', window=window, type="ExpanderItem", title=title)


def step_dialog_firmware(run):
    window = run.main_window()
    run.tab("Tools")
    manager = "UVC Firmware Update Manager"
    page = open_child(run, run.one('the bridge "Update" button', window=window, objectName="bridgeUpdateButton",
                                   enabled=True), manager)
    try:
        run.click(run.one('"Custom firmware Update"', window=page, text="Custom firmware Update"))
        return dialog_round(run, DIALOG_TITLES["firmware"], manager)
    except StepFailed:
        escape_leftovers(run)
        raise
    finally:
        close_child(run, manager)


def step_dialog_import(run):
    run.click(tools_entry(run, "File", "Import Profile"))
    return dialog_round(run, DIALOG_TITLES["import"], "KyveroViewer")


def step_dialog_export(run):
    page = open_child(run, tools_entry(run, "File", "Export Profile"), "Export Profile")
    try:
        # The profile to export, chosen in the window's own drop-down.
        choice = run.one("the profile drop-down", window=page, objectName="exportProfileChoice", enabled=True)
        run.click(choice)
        run.click(run.one(f"{PROFILE} in its list", window=page, type="QQuickText", text=PROFILE,
                          where=lambda i: i["rect"]["y"] > choice["rect"]["y"]))
        run.click(run.one('"Save"', window=page, objectName="exportSave", enabled=True))
        return dialog_round(run, DIALOG_TITLES["export"], "Export Profile")
    except StepFailed:
        escape_leftovers(run)
        raise
    finally:
        close_child(run, "Export Profile")


def stacking(run):
    """The managed windows' X ids, bottom to top, as the window manager stacks them."""
    try:
        result = subprocess.run(["xprop", "-root", "_NET_CLIENT_LIST_STACKING"], env=run.env, capture_output=True,
                                text=True, timeout=10)
    except subprocess.TimeoutExpired:
        raise StepFailed("xprop: no answer within 10 s")
    return [int(x, 16) for x in re.findall(r"0x[0-9a-fA-F]+", result.stdout)]


def stays_above_main_window(run, title):
    """A click on the main window leaves the child window above it, shown."""
    main = run.main_window()
    run.click(run.one('the "Tools" tab', window=main, type="NavItem", text="Tools"))
    time.sleep(0.5)
    child = run.window_titled(title, 1)
    if child.get("transientParent") != "KyveroViewer":
        raise StepFailed(f'"{title}" is not transient for the main window')

    def above():
        order = stacking(run)
        ids = int(main["winId"]), int(child["winId"])
        return all(i in order for i in ids) and order.index(ids[1]) > order.index(ids[0])
    wait_for(f'"{title}" above the main window after a click on it', 2, above)
    return f'"{title}" stays above the main window'


def step_dialog_options(run):
    page = open_child(run, tools_entry(run, "File", "Options"), "Options")
    notes = []
    try:
        notes.append(stays_above_main_window(run, "Options"))
        for line, key in (("imageFolder", "image"), ("videoFolder", "video")):
            page = run.window_titled("Options", 1)
            row = run.one(f"the {line} row", window=page, objectName=line)
            run.click(run.one(f'the "..." of {line}', window=page, text="...", where=lambda i: inside(i, row)))
            # Options goes behind the main window while its dialog is open.
            notes.append(dialog_round(run, DIALOG_TITLES[key], "KyveroViewer"))
    finally:
        close_child(run, "Options")
    return "; ".join(notes)


def step_dialog_log(run):
    window = run.main_window()
    run.tab("Tools")
    if not run.shown(window, type="Button_QL", text="Log to File"):
        run.click(run.one('the "Log" section', window=window, type="Expander", title="Log"))
    run.click(run.one('"Log to File"', window=window, type="Button_QL", text="Log to File"))
    return dialog_round(run, DIALOG_TITLES["log"], "KyveroViewer")


def step_dialog_report(run):
    page = open_child(run, tools_entry(run, "Help", "Report Issue"), "Report issue")
    try:
        run.click(run.one('"Export"', window=page, type="Button_QL", text="Export"))
        return dialog_round(run, DIALOG_TITLES["report"], "Report issue")
    except StepFailed:
        escape_leftovers(run)
        raise
    finally:
        close_child(run, "Report issue")


def step_simulation(run):
    window = run.main_window()
    run.tab("Simulation")
    run.click(run.one('the "8" tiles button', window=window, text="8", type="QQuickRectangle"))
    # Each tile shows either its picture or its add button.
    wait_for("eight tiles", 5,
             lambda: len(run.shown(window, objectName=re.compile(r"^(tilePicture|addCamera)\d$"))) >= 8)
    for tile in range(8):
        add = run.shown(window, objectName=f"addCamera{tile}")
        if not add:
            continue
        run.click(add[0], f"the add button of tile {tile + 1}")
        choice = run.one(f"a camera for tile {tile + 1}", window=window, type="RadioButton_QL", enabled=True,
                         text=re.compile(r"^\d+\."))
        run.click(choice)
        run.one(f"{choice['text']} chosen", window=window, type="RadioButton_QL", text=choice["text"], checked=True)
        run.click(run.one('"Confirm"', window=window, type="Button_QL", text="Confirm", enabled=True))
        wait_for(f"the picker closed for tile {tile + 1}", 5, lambda: not run.shown(window, text="Available Camera"))
    # Every tile shows the bars, each within the bound.
    offs = [None] * 8
    end = time.monotonic() + 30
    while time.monotonic() < end:
        pictures = {i["objectName"]: i for i in run.shown(window, objectName=re.compile(r"^tilePicture\d$"))}
        if len(pictures) == 8:
            shot = run.screenshot("simulation_probe")
            os.remove(os.path.join(run.screens, f"{run.shots:02d}_simulation_probe.png"))
            run.shots -= 1
            offs = [bars_off_by(shot, pictures[f"tilePicture{t}"]["rect"])[0] for t in range(8)]
            if max(offs) <= BAR_LEVELS:
                return f"8 tiles, bars within {max(offs)} levels"
        time.sleep(1.0)
    raise StepFailed(f"not every one of 8 tiles shows the bars within {BAR_LEVELS} levels: off by {offs}")


def step_close(run):
    window = run.main_window()
    run.click(run.one("the close button", window=window, objectName="closeButton"))
    t0 = time.monotonic()
    try:
        run.viewer.wait(EXIT_BOUND_S)
    except subprocess.TimeoutExpired:
        raise StepFailed(f"the viewer still runs {EXIT_BOUND_S} s after its close button")
    status = run.viewer.returncode
    if status != 0:
        raise StepFailed(f"exit status {status}" + (f" (signal {-status})" if status < 0 else ""))
    return f"exit 0 after {time.monotonic() - t0:.1f} s"


STEPS = [
    ("main_window", step_main_window),
    ("zts_camera_bars", step_zts_bars),
    ("uvc_default_bars", step_uvc_default),
    ("photo", step_photo),
    ("profile", step_profile),
    ("record", step_record),
    ("focus_mode", step_focus),
    ("dialog_firmware", step_dialog_firmware),
    ("dialog_import_profile", step_dialog_import),
    ("dialog_export_profile", step_dialog_export),
    ("dialog_options_folders", step_dialog_options),
    ("dialog_log_to_file", step_dialog_log),
    ("dialog_report_export", step_dialog_report),
    ("simulation_8_tiles", step_simulation),
    ("close", step_close),
]


# ---- the lines -------------------------------------------------------------

def read_allow_list(path):
    """Entries of "text:" and "why:" lines; an entry without its reason is refused."""
    entries, current = [], {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            key, _, value = line.partition(":")
            if key not in ("text", "why") or not value.strip():
                raise SystemExit(f"{path}:{number}: expected 'text: …' or 'why: …'")
            if key == "text":
                if current:
                    entries.append(current)
                current = {"text": value.strip()}
            else:
                if not current:
                    raise SystemExit(f"{path}:{number}: a reason without its text")
                current["why"] = value.strip()
    if current:
        entries.append(current)
    for entry in entries:
        if "why" not in entry:
            raise SystemExit(f"{path}: '{entry['text']}' has no reason")
    return entries


def bad_lines(path, allowed):
    """Lines that fail the run: the failure texts, or error level unless allowed."""
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            lines = f.read().splitlines()
    except FileNotFoundError:
        return None
    found = []
    for line in lines:
        line = ANSI.sub("", line).rstrip("\r")
        if any(text in line for text in FAILURE_TEXTS) or QML_WARNING.search(line):
            found.append(line)
        elif ERROR_LEVEL.search(line) and not any(entry["text"] in line for entry in allowed):
            found.append(line)
    return found


def check_lines(run):
    allowed = read_allow_list(run.allow_list)
    logs = os.path.join(run.home, ".local/share/Quorlane/KyveroViewer/Log")
    failures = []
    # scripts/run only builds a configured folder; CMake's own lines would say it configured.
    try:
        with open(os.path.join(run.folder, "viewer.stdout"), encoding="utf-8", errors="replace") as f:
            if "-- Configuring" in f.read():
                failures.append("scripts/run configured the build folder")
    except FileNotFoundError:
        pass
    for path in (os.path.join(run.folder, "viewer.stdout"), os.path.join(run.folder, "viewer.stderr"),
                 os.path.join(logs, "kyveroviewer.log"), os.path.join(logs, "kylog.log")):
        found = bad_lines(path, allowed)
        if found is None:
            failures.append(f"{os.path.relpath(path, run.build)}: missing")
            continue
        failures.extend(f"{os.path.relpath(path, run.build)}: {line}" for line in found)
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True, help="the configured and built build folder")
    parser.add_argument("--source", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "../.."))
    parser.add_argument("--avi-probe", help="the avi_probe program (default: the build's)")
    parser.add_argument("--cpus", default="0,1", help="CPUs the whole run is bound to ('' for no bound)")
    args = parser.parse_args()
    if args.cpus:
        # Two CPUs as asked; where the machine does not allow those, two it allows.
        wanted = {int(c) for c in args.cpus.split(",")}
        allowed = os.sched_getaffinity(0)
        cpus = wanted & allowed
        if len(cpus) < len(wanted):
            cpus = set(sorted(allowed)[:len(wanted)])
        os.sched_setaffinity(0, cpus)
        log(f"bound to CPUs {sorted(cpus)}")

    # A test driver's SIGTERM still takes Xvfb, openbox and the viewer down.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    run = Run(args)
    run.prepare()
    status = 0
    try:
        run.start_display()
        run.start_viewer()
        for name, action in STEPS:
            try:
                run.step(name, lambda action=action: action(run))
            except ViewerGone as gone:
                run.results.append((name, False, str(gone)))
                log(f"  FAILED: {gone}")
                break
    except (StepFailed, OSError) as failure:
        run.results.append(("set-up", False, str(failure)))
    finally:
        run.stop_all()

    elapsed = time.monotonic() - run.started
    lines = check_lines(run)
    print("\nAcceptance run, steps:")
    for name, ok, note in run.results:
        print(f"  {'PASS' if ok else 'FAIL'} {name}: {note}")
    if len(run.results) < len(STEPS) or not all(ok for _, ok, _ in run.results):
        status = 1
    if lines:
        status = 1
        print("Lines that fail the run:")
        for line in lines:
            print("  " + line)
    if elapsed > RUN_BUDGET_S:
        status = 1
        print(f"The run took {elapsed:.0f} s, over {RUN_BUDGET_S} s")
    print(f"Took {elapsed:.0f} s; screenshots in {run.screens}; home in {run.home}")
    print("PASSED" if status == 0 else "FAILED")
    return status


if __name__ == "__main__":
    sys.exit(main())
