"""The console on a real terminal: console_probe (one confirmation box, one pull-down list)
run under tmux in an 80x25 window and driven with keys; and the same program with its
streams redirected and without any terminal."""

import os
import re
import shutil
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmuxlib import TmuxSession, tmux_available  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import runner  # noqa: E402

BUILD = os.environ.get("TORVASK_BUILD", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
PROBE = os.path.join(BUILD, "console_probe")
UTF8 = {"LC_ALL": "C.UTF-8"}

BOX_TEXT = "Testing one two three"
ITEMS = ["Drive 80h first", "Drive 81h disabled", "Drive 82h third", "Drive 83h marked"]
# An escape sequence as tmux writes it in capture-pane -e: parameters joined or apart.
HIGHLIGHT = re.compile(r"\x1b\[(?:[0-9;]*;)?30(?:;[0-9;]*)?m(?:\x1b\[[0-9;]*m)*"
                       r"|\x1b\[(?:[0-9;]*;)?47(?:;[0-9;]*)?m")


def sleep_for_keys():
    # Longer than the wait that tells a lone Esc from an escape sequence.
    time.sleep(0.25)


def line_with(screen, text):
    for line in screen.split("\n"):
        if text in line:
            return line
    raise AssertionError("%r not on the screen:\n%s" % (text, screen))


def read(path):
    with open(path, "rb") as f:
        return f.read()


@unittest.skipUnless(os.path.exists(PROBE), "console_probe not built")
@unittest.skipUnless(tmux_available(), "tmux not installed")
class ConsoleOnATerminal(unittest.TestCase):
    def start(self, *args, suffix="> out.txt", after="", **kw):
        t = TmuxSession([PROBE] + list(args), env=UTF8, shell_suffix=suffix, after=after, **kw)
        self.addCleanup(t.kill)
        return t

    def keys(self, t, *keys):
        for k in keys:
            t.send_keys(k)
            sleep_for_keys()

    def highlighted(self, t, text, timeout=10.0):
        """Once the program has taken the keys sent and waits for the next, waits until the
        line with `text` shows highlighted."""
        t.wait_until_idle(t.command_pid())
        deadline = time.monotonic() + timeout
        while True:
            line = line_with(t.capture(escapes=True), text)
            if HIGHLIGHT.search(line) or time.monotonic() > deadline:
                return line
            time.sleep(0.05)

    def test_box_frames_colours_and_a_choice(self):
        t = self.start("--lang=en")
        screen = t.wait_for_text("Sure? (y/n)")
        lines = screen.split("\n")
        # The title line, then the box: margin, outer frame and inner frame around the text.
        self.assertTrue(lines[0].startswith("Convert NEC PC-98 disk format to IBM-PC MBR format."))
        self.assertEqual(lines[8][25:55], "╔╔" + "═" * 25 + "╗╗")
        self.assertEqual(lines[9][25:55], "║║ ╔" + "═" * 21 + "╗ ║║")
        self.assertEqual(lines[10][25:55], "║║ ║" + BOX_TEXT + "║ ║║")
        self.assertEqual(lines[11][25:55], "║║ ╚" + "═" * 21 + "╝ ║║")
        self.assertEqual(lines[13][25:55], "╚╚" + "═" * 25 + "╝╝")
        coloured = line_with(t.capture(escapes=True), BOX_TEXT)
        self.assertIn("\x1b[93m", coloured)  # yellow text (0Eh)
        self.assertIn("\x1b[90m", coloured)  # dark grey outer frame (08h)

        self.keys(t, "x", "Enter", "Space")  # ignored
        t.wait_until_idle(t.command_pid())
        self.assertIn("Sure? (y/n)", t.capture())
        self.keys(t, "y")
        screen = t.wait_for_text("Probe list")
        self.assertNotIn(BOX_TEXT, screen)  # the box took its screen back
        for item in ITEMS:
            self.assertIn(item, screen)
        self.assertIn("╚══[Enter]═[Esc]═══╝", screen)

        # Down skips the disabled item and wraps; Up wraps back; an unknown sequence (Alt-x)
        # and F5 change nothing.
        self.keys(t, "Down", "Down", "Down", "Up", "Up", "M-x", "F5")
        self.assertRegex(self.highlighted(t, ITEMS[2]), HIGHLIGHT)
        self.keys(t, "Enter")
        self.assertEqual(t.wait_for_exit(), 0)
        out = read(t.path("out.txt"))
        self.assertEqual(out, b"\nbox=1 list=2\n")
        # The last screen stays on the terminal.
        self.assertIn("Probe list", t.capture())

    def test_no_esc_and_end(self):
        t = self.start("--lang=en")
        t.wait_for_text("Sure? (y/n)")
        self.keys(t, "n")
        t.wait_for_text("Probe list")
        self.keys(t, "End", "Up", "End")
        self.assertRegex(self.highlighted(t, ITEMS[3]), HIGHLIGHT)
        self.keys(t, "Escape")
        self.assertEqual(t.wait_for_exit(), 0)
        self.assertEqual(read(t.path("out.txt")), b"\nbox=0 list=-1\n")

    def test_esc_answers_the_box(self):
        t = self.start("--lang=en")
        t.wait_for_text("Sure? (y/n)")
        self.keys(t, "Escape")
        t.wait_for_text("Probe list")
        self.keys(t, "-")  # chooses like Enter
        self.assertEqual(t.wait_for_exit(), 0)
        self.assertEqual(read(t.path("out.txt")), b"\nbox=0 list=0\n")

    def test_japanese_console(self):
        t = self.start("--lang=ja")
        screen = t.wait_for_text("よろしいですか？(y/n)")
        lines = screen.split("\n")
        self.assertIn("┌┌" + "─" * 25 + "┐┐", lines[8])
        self.assertIn("││ │" + BOX_TEXT + "│ ││", lines[10])
        self.assertIn("└└" + "─" * 25 + "┘┘", lines[13])
        self.keys(t, "Y")
        screen = t.wait_for_text("Probe list")
        self.assertIn("│ドライブ 82h third│", screen)  # a double-width character per pair
        self.keys(t, "Down", "Enter")
        self.assertEqual(t.wait_for_exit(), 0)
        self.assertEqual(read(t.path("out.txt")), b"\nbox=1 list=2\n")

    def test_line_input_on_the_terminal(self):
        t = self.start("--read-line", suffix="> out.txt 2> err.txt")
        t.wait_for_text("Sure? (y/n)")
        self.keys(t, "y")
        t.wait_for_text("Probe list")
        self.keys(t, "Enter")
        t.send_keys("12x", literal=True)
        self.keys(t, "BSpace")
        t.send_keys("34", literal=True)
        t.wait_for_text("1234")  # echoed at the cursor
        self.keys(t, "Enter")
        self.assertEqual(t.wait_for_exit(), 0)
        self.assertEqual(read(t.path("out.txt")), b"\nbox=1 list=0 line=[1234]\n")

    def test_ctrl_d_on_an_empty_line_ends_the_input(self):
        t = self.start("--read-line")
        t.wait_for_text("Sure? (y/n)")
        self.keys(t, "n")
        t.wait_for_text("Probe list")
        self.keys(t, "Enter", "a", "BSpace", "C-d")
        self.assertEqual(t.wait_for_exit(), 0)
        self.assertEqual(read(t.path("out.txt")), b"\nbox=0 list=0 line=EOF\n")

    def test_keys_come_from_the_terminal_when_stdin_is_a_file(self):
        t = self.start("--read-line", suffix="< in.txt > out.txt",
                       files={"in.txt": b"from the file\r\nsecond\n"})
        t.wait_for_text("Sure? (y/n)")
        self.keys(t, "y")
        t.wait_for_text("Probe list")
        self.keys(t, "Enter")
        self.assertEqual(t.wait_for_exit(), 0)
        self.assertEqual(read(t.path("out.txt")), b"\nbox=1 list=0 line=[from the file]\n")

    def test_ctrl_c_ends_with_130_and_restores_the_terminal(self):
        t = self.start("--lang=en", after="stty -a > stty.txt")
        t.wait_for_text("Sure? (y/n)")
        self.keys(t, "C-c")
        self.assertEqual(t.wait_for_exit(), 130)
        self.assertIn(BOX_TEXT, t.capture())  # the screen stays as it was
        stty = read(t.path("stty.txt")).decode()
        self.assertRegex(stty, r"(^|\s)icanon(\s|$)")
        self.assertRegex(stty, r"(^|\s)echo(\s|$)")

    def test_sigterm_ends_with_143(self):
        t = self.start("--lang=en", after="stty -a > stty.txt")
        t.wait_for_text("Sure? (y/n)")
        os.kill(t.command_pid(), signal.SIGTERM)
        self.assertEqual(t.wait_for_exit(), 143)
        self.assertRegex(read(t.path("stty.txt")).decode(), r"(^|\s)icanon(\s|$)")

    def test_small_terminal_and_resize(self):
        t = self.start("--lang=en", width=50, height=14)
        screen = t.wait_for_text("Sure? (y/n)")
        lines = screen.split("\n")
        self.assertEqual(lines[0], "Convert NEC PC-98 disk format to IBM-PC MBR format."[:50])
        self.assertEqual(lines[10][25:], "║║ ║" + BOX_TEXT)  # what fits in 50 columns
        self.assertEqual(len(screen.splitlines()), 14)
        t.resize(80, 25)
        screen = t.wait_for_text("║║ ║" + BOX_TEXT + "║ ║║")
        self.assertIn("╚╚" + "═" * 25 + "╝╝", screen)
        self.assertIn("[ TORVASK ] 1.30", screen.split("\n")[0])
        self.keys(t, "y")
        t.wait_for_text("Probe list")
        self.keys(t, "Enter")
        self.assertEqual(t.wait_for_exit(), 0)

    def test_a_terminal_without_a_description_counts_as_none(self):
        for term in ("no-such-terminal", "dumb"):
            t = TmuxSession([PROBE, "--lang=en"], env=dict(UTF8, TERM=term),
                            shell_suffix="> out.txt")
            self.addCleanup(t.kill)
            self.assertEqual(t.wait_for_exit(), 0, term)
            self.assertEqual(read(t.path("out.txt")), b"\nbox=0 list=-1\n", term)
            # The log went to the terminal as plain text.
            self.assertIn("console probe: done", t.capture(), term)

    def test_redirected_streams_get_no_escape_sequences(self):
        t = self.start("--lang=en", suffix="> out.txt 2> err.txt")
        t.wait_for_text("Sure? (y/n)")
        self.keys(t, "y")
        t.wait_for_text("Probe list")
        self.keys(t, "Enter")
        self.assertEqual(t.wait_for_exit(), 0)
        for name in ("out.txt", "err.txt"):
            data = read(t.path(name))
            self.assertNotIn(b"\x1b", data, name)
            self.assertFalse([b for b in data if b < 0x20 and b not in b"\t\n"], name)
        err = read(t.path("err.txt")).decode()
        # The log's lines without the padding that fills them to 79 columns on the screen;
        # the box's text and its answer among them, as the box is not on standard error's
        # screen.
        self.assertEqual(err, "console probe: started\n" + BOX_TEXT + "\n Sure? (y/n) y\n"
                              "console probe: done\n")
        # Nothing of the streams reached the screen.
        self.assertNotIn("console probe", t.capture())


@unittest.skipUnless(os.path.exists(PROBE), "console_probe not built")
@unittest.skipUnless(shutil.which("setsid"), "setsid not installed")
class ConsoleWithoutATerminal(unittest.TestCase):
    def run_detached(self, *args):
        return subprocess.run(["setsid", "-w", PROBE] + list(args), stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=20)

    def test_every_key_is_esc_and_nothing_hangs(self):
        for lang, sure in (("en", " Sure? (y/n)"), ("ja", "よろしいですか？(y/n)")):
            r = self.run_detached("--lang=" + lang, "--read-line")
            self.assertEqual(r.returncode, 0, lang)
            self.assertEqual(r.stdout, b"\nbox=0 list=-1 line=EOF\n", lang)
            self.assertNotIn(b"\x1b", r.stderr)
            # The box's text and its answer (Esc: no key to read); the end of input after the
            # prompt ends its line, as a typed line would.
            self.assertEqual(r.stderr.decode(), "console probe: started\n" + BOX_TEXT + "\n" +
                             sure + " Esc\nType a line ==>\nconsole probe: done\n")


if __name__ == "__main__":
    runner.main()
