#!/usr/bin/env python3
"""The acceptance run's own rules: which lines fail it, the allow list's form,
the colour check and the pictures it writes."""

import os
import struct
import sys
import tempfile
import unittest
import zlib

# No __pycache__ in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import acceptance_run as run  # noqa: E402

ALLOW_LIST = os.path.join(os.path.dirname(os.path.abspath(__file__)), "allowed_errors.txt")


def write(folder, name, text):
    path = os.path.join(folder, name)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    return path


class LinesTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.allowed = run.read_allow_list(ALLOW_LIST)

    def tearDown(self):
        self.dir.cleanup()

    def test_lines(self):
        cases = [
            # (line, fails)
            ("[2026-12-15 02:28:19] [info] Save profile successful", False),
            ("[2026-12-15 02:28:19] [warning] Drop frame: non monotonically increasing dts", False),
            ("[2026-12-15 02:05:08] [error] Profile index 0 is out of range for ZTS Camera", True),
            ("[2026-12-15 02:05:08] [critical] [thread 7] Camera thread stopped", True),
            # spdlog colours the level on a terminal.
            ("[2026-12-15 02:05:08] [\x1b[31merror\x1b[m] Camera open failed", True),
            ("[2026-12-15 02:05:08.123] [error] SetISPImageProcessingDefault failed: PropID: 21", False),
            ("[2026-12-15 02:05:08.123] [error] SetISPImageProcessingDefault failed: PropID: 22", True),
            ('qrc:/qml/Options.qml:2:1: module "Qt.labs.folderlistmodel" is not installed', True),
            ("qrc:/qml/main.qml:80: ReferenceError: settingsPage is not defined", True),
            ("qrc:/qml/Viewer.qml:12: TypeError: Cannot read property 'id' of undefined", True),
            ("QQmlApplicationEngine failed to load component; Failed to load qrc:/qml/Export.qml", True),
            # An allowed text does not excuse the failure texts.
            ("[info] SetISPImageProcessingDefault failed: PropID: 21 TypeError", True),
            ("qt.rhi.general: OpenGL VENDOR: Mesa/X.org RENDERER: llvmpipe", False),
            # Any QML warning, by the file and line Qt names.
            ("qrc:/qml/Settings.qml:92:5: QML Connections: Detected function \"onFoo\" in Connections element", True),
            ("file:///tmp/x/Page.qml:7: Binding loop detected for property \"width\"", True),
            ("[info] Export profile to /home/u/Profiles/a.json successful", False),
        ]
        text = "\r\n".join(line for line, _ in cases) + "\n"
        found = run.bad_lines(write(self.dir.name, "log", text), self.allowed)
        expected = [run.ANSI.sub("", line) for line, fails in cases if fails]
        self.assertEqual(found, expected)

    def test_a_missing_file_is_told_apart_from_a_clean_one(self):
        self.assertIsNone(run.bad_lines(os.path.join(self.dir.name, "absent.log"), self.allowed))
        self.assertEqual(run.bad_lines(write(self.dir.name, "empty.log", ""), self.allowed), [])


class AllowListTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.dir.cleanup()

    def test_the_list_beside_the_script_gives_each_entry_its_reason(self):
        entries = run.read_allow_list(ALLOW_LIST)
        self.assertEqual([e["text"] for e in entries], ["SetISPImageProcessingDefault failed: PropID: 21"])
        for entry in entries:
            self.assertTrue(entry["why"])

    def test_entries_without_a_reason_or_in_another_form_are_refused(self):
        for text in ("text: some error\n",
                     "text: first\nwhy: a reason\ntext: second\n",
                     "why: a reason alone\n",
                     "some error\n",
                     "text:\nwhy: empty text\n"):
            with self.subTest(text=text), self.assertRaises(SystemExit):
                run.read_allow_list(write(self.dir.name, "allow.txt", text))

    def test_comments_and_blank_lines_are_skipped(self):
        path = write(self.dir.name, "allow.txt", "# header\n\ntext: a\nwhy: because\n\n# next\ntext: b\nwhy: also\n")
        self.assertEqual(run.read_allow_list(path), [{"text": "a", "why": "because"}, {"text": "b", "why": "also"}])


def bars_picture(colours, width=320, height=90):
    rgb = bytearray()
    for _ in range(height):
        for x in range(width):
            rgb += bytes(colours[x * 8 // width])
    return run.Screenshot(width, height, bytes(rgb))


class ColourTest(unittest.TestCase):
    RECT = {"x": 0, "y": 0, "width": 320, "height": 90}

    def test_the_bars_as_they_should_show_pass(self):
        worst, seen = run.bars_off_by(bars_picture(run.EXPECTED_BARS), self.RECT)
        self.assertEqual(worst, 0)
        self.assertEqual(seen, run.EXPECTED_BARS)

    def test_the_bars_through_the_hd_matrix_fail(self):
        # BT.601 bars shown with Qt 6.4's BT.709 matrix, as measured.
        shown = list(run.EXPECTED_BARS)
        shown[2] = (0, 137, 193)
        shown[5] = (208, 54, 0)
        worst, _ = run.bars_off_by(bars_picture(shown), self.RECT)
        self.assertGreater(worst, run.BAR_LEVELS)

    def test_the_expected_bars_are_the_75_percent_bars(self):
        self.assertEqual(run.EXPECTED_BARS[0], (191, 191, 191))
        self.assertEqual(run.EXPECTED_BARS[7], (0, 0, 0))
        for colour in run.EXPECTED_BARS:
            for channel in colour:
                self.assertTrue(channel <= 1 or abs(channel - 191) <= 1, colour)

    def test_a_stray_edge_pixel_does_not_move_the_median(self):
        picture = bars_picture(run.EXPECTED_BARS)
        rgb = bytearray(picture.rgb)
        x, y = 20, 31
        rgb[(y * 320 + x) * 3:(y * 320 + x) * 3 + 3] = b"\xff\x00\xff"
        self.assertEqual(run.Screenshot(320, 90, bytes(rgb)).median(x, y), run.EXPECTED_BARS[0])


class PictureFilesTest(unittest.TestCase):
    def test_ppm_in_png_out(self):
        with tempfile.TemporaryDirectory() as folder:
            width, height = 3, 2
            rgb = bytes(range(18))
            ppm = os.path.join(folder, "a.ppm")
            with open(ppm, "wb") as f:
                f.write(b"P6\n# made by a test\n3 2\n255\n" + rgb)
            self.assertEqual(run.read_ppm(ppm), (width, height, rgb))
            png = os.path.join(folder, "a.png")
            run.write_png(png, width, height, rgb)
            with open(png, "rb") as f:
                data = f.read()
            self.assertTrue(data.startswith(b"\x89PNG\r\n\x1a\n"))
            self.assertEqual(struct.unpack(">II", data[16:24]), (width, height))
            idat = data.index(b"IDAT")
            length = struct.unpack(">I", data[idat - 4:idat])[0]
            rows = zlib.decompress(data[idat + 4:idat + 4 + length])
            self.assertEqual(rows, b"\x00" + rgb[:9] + b"\x00" + rgb[9:])
            self.assertTrue(data.endswith(b"IEND\xaeB`\x82"))

    def test_a_sixteen_bit_ppm_is_refused(self):
        with tempfile.TemporaryDirectory() as folder:
            ppm = os.path.join(folder, "b.ppm")
            with open(ppm, "wb") as f:
                f.write(b"P6 1 1 65535\n" + bytes(6))
            with self.assertRaises(run.StepFailed):
                run.read_ppm(ppm)


if __name__ == "__main__":
    unittest.main()
