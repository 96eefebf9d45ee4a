"""What a user of fdisk or sfdisk expects of the real program at a terminal, in tmux (80x25)
on images that the test makes: a listing into a pipe leaves the pane alone; the rows that
scroll off the screen stay in the terminal's history; the last screen stays whole at exit; a
path that cannot be opened, and a disk that cannot be written, are named where they can be
read; piped numbers show after their prompts; a writing run refuses a terminal that cannot
show its questions; after Ctrl-C the prompt comes below the screen; rows that scroll in keep
the console's colours; a start-up line leaves the redrawn drive list whole; NO_COLOR draws
without colours; the cell after a double-width arrow keeps the colours of the text around
it."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import runner  # noqa: E402
import test_runs as runs  # noqa: E402
from tmuxlib import TmuxSession, sh_quote, tmux_available  # noqa: E402

BIN = runs.BIN
TITLE = "Convert NEC PC-98 disk format to IBM-PC MBR format."


@unittest.skipUnless(os.path.exists(BIN), "torvask not built")
@unittest.skipUnless(tmux_available(), "tmux not installed")
class Manners(unittest.TestCase):
    wait_for = runs.Runs.wait_for
    answer = runs.Runs.answer

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="torvask-manners-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def image(self, kind, name=None):
        return runs.Runs.image(self, kind, name)

    def shell(self, script, **kw):
        t = TmuxSession(["sh", "-c", script], env=runs.UTF8, **kw)
        self.addCleanup(t.kill)
        return t

    # The end of a command line of the test's after the program: the pane's title set to a
    # mark, which tmux shows once it has taken all that was written before it, and a shell
    # that stays (a pane that dies adds a line to the screen).
    MARKED = "; " + TmuxSession.SET_MARK + "; exec sleep 600"

    @staticmethod
    def shows(text, screen):
        """`text` on a screen where it may run on over the next rows."""
        return "".join(text.split()) in "".join(screen.split())

    def history(self, t):
        """Everything the pane holds: its scrollback and its screen."""
        return t._run("capture-pane", "-p", "-S", "-", "-t", "0")

    # --- listings on a pipe ---

    def test_a_listing_into_a_pipe_leaves_the_pane_alone(self):
        disk = self.image("mbr")
        missing = os.path.join(self.dir, "missing.img")
        t = self.shell("echo before-the-listing; %s --disk=%s --disk=%s /stat | cat"
                       % (sh_quote(BIN), sh_quote(disk), sh_quote(missing)))
        self.assertEqual(t.wait_for_exit(), 0)
        screen = self.history(t)
        self.assertTrue(screen.startswith("before-the-listing\n"), screen)  # no clear
        self.assertNotIn(TITLE, screen)  # nothing of the program's screen
        self.assertIn("TORVASK /stat", screen)  # the report, through cat
        self.assertIn("Partition[0]", screen)
        # The line log on standard error, which is the terminal, as plain text.
        self.assertTrue(self.shows("torvask: cannot open %s: no such file or directory"
                                   % missing, screen), screen)

    def test_screen_never_draws_nothing_and_asks_nothing(self):
        mbr = self.image("mbr")
        pc98 = self.image("pc98")
        with open(pc98, "rb") as f:
            before = f.read()
        # A listing on the terminal, as text; a writing run whose questions no one can
        # answer; the same run answered by --keys.
        t = self.shell("echo before-the-runs; %s --screen=never --disk=%s /stat; echo st=$?; "
                       "%s --screen=never --disk=%s; echo st=$?; "
                       "printf '8\\n17\\n' | %s --screen=never --no-backup --keys=Enter,y,y,y "
                       "--disk=%s; echo st=$?"
                       % (sh_quote(BIN), sh_quote(mbr), sh_quote(BIN), sh_quote(pc98),
                          sh_quote(BIN), sh_quote(pc98)))
        self.assertEqual(t.wait_for_exit(), 0)
        screen = self.history(t)
        self.assertTrue(screen.startswith("before-the-runs\n"), screen)  # no clear
        self.assertNotIn(TITLE, screen)
        self.assertIn("Partition[0]", screen)
        self.assertEqual(re.findall(r"st=(\d+)", screen), ["0", "254", "0"], screen)
        with open(pc98, "rb") as f:
            after = f.read()
        self.assertEqual(after[:512], runs.converted_sector0(before[:8192]))
        self.assertEqual(after[512:], before[512:])

    def test_a_bad_screen_value_is_refused(self):
        r = subprocess.run([BIN, "--screen=sometimes", "/stat"], stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           start_new_session=True)
        self.assertEqual((r.returncode, r.stdout, r.stderr),
                         (2, b"", b"torvask: bad value 'sometimes' for --screen (auto, always or "
                                  b"never)\n"))

    def test_screen_always_draws_it_all_the_same(self):
        disk = self.image("mbr")
        t = self.shell("%s --screen=always --disk=%s /stat | cat > out.txt"
                       % (sh_quote(BIN), sh_quote(disk)) + self.MARKED)
        t.wait_for_mark()
        self.assertIn(TITLE, t.capture())
        with open(t.path("out.txt")) as f:
            self.assertIn("Partition[0]", f.read())

    # --- the scrollback, and the screen at exit ---

    def test_a_long_listing_leaves_every_line_in_the_history(self):
        disks = []
        for i in range(16):
            disks.append(runs.mkimages.mbr_disk(os.path.join(self.dir, "d%02d.img" % i)))
        # The pane's shell writes a mark after the program and stays: once the mark shows, tmux
        # has taken all that the program wrote, however loaded the machine.
        command = " ".join([sh_quote(BIN)] + ["--disk=" + sh_quote(d) for d in disks] +
                           ["/stat; echo $? > st; printf '<end>'; exec sleep 600"])
        # The usual 24 rows of a terminal window, fewer, and 25 and more.
        for height in (10, 20, 24, 25, 30):
            with self.subTest(height=height):
                t = self.shell(command, height=height)
                t.wait_for_text("<end>", timeout=60)
                with open(t.path("st")) as f:
                    self.assertEqual(f.read().strip(), "0")
                history = self.history(t)
                self.assertIn(TITLE, history)  # the first row, scrolled off the screen
                self.assertIn("TORVASK /stat", history)
                for i in range(16):
                    self.assertIn("DiskDrive[%02X]" % (0x80 + i), history)
                # Each disk's last line (80h to 8Ch; the listing does not open 8Dh to 8Fh).
                self.assertEqual(history.count("Partition[3]:"), 13)
                self.assertIn("DiskDrive[8F]", t.capture())  # the last lines on the screen
                t.kill()

    def test_at_exit_the_screen_stays_whole_with_the_cursor_after_the_last_line(self):
        disk = self.image("pc98")
        # Looked at while the shell that ran it still lives (a pane that dies adds a line).
        t = self.shell("%s --disk=%s; echo $? > st; printf PROMPT"
                       % (sh_quote(BIN), sh_quote(disk)) + self.MARKED)
        self.wait_for(t, "Select DISK DRIVE")
        t.send_keys("Escape")
        t.wait_for_mark()
        with open(t.path("st")) as f:
            self.assertEqual(f.read().strip(), "254")
        lines = t.lines()
        self.assertTrue(lines[0].startswith(TITLE), lines[0])  # the title did not scroll off
        at = next(i for i, line in enumerate(lines) if "Canceled by [ESC] or [N] key." in line)
        self.assertTrue(lines[at + 1].startswith("PROMPT"), lines[at:at + 2])

    # --- reasons a user can read ---

    def test_a_disk_that_cannot_be_opened_is_named_on_the_screen(self):
        missing = os.path.join(self.dir, "missing.img")
        good = self.image("pc98")
        line = "torvask: cannot open %s: no such file or directory" % missing
        # No disk usable at all, and one bad path beside a good one.
        t = self.shell("%s --disk=%s" % (sh_quote(BIN), sh_quote(missing)))
        self.assertEqual(t.wait_for_exit(), 254)
        screen = t.capture()
        self.assertTrue(self.shows(line, screen), screen)
        self.assertIn("No available disk drives.", screen)
        t.kill()
        t = self.shell("%s --disk=%s --disk=%s" % (sh_quote(BIN), sh_quote(good),
                                                   sh_quote(missing)))
        screen = self.wait_for(t, "Select DISK DRIVE")
        self.assertTrue(self.shows(line, screen), screen)
        t.send_keys("Escape")
        self.assertEqual(t.wait_for_exit(), 254)

    def test_a_disk_that_cannot_be_written_is_named_before_the_questions(self):
        disk = self.image("pc98")
        os.chmod(disk, 0o444)
        t = self.shell("%s --disk=%s" % (sh_quote(BIN), sh_quote(disk)))
        screen = self.wait_for(t, "Select DISK DRIVE")
        self.assertTrue(self.shows("%s is read-only: it can be listed but not written." % disk,
                                   screen), screen)
        t.send_keys("Escape")
        self.assertEqual(t.wait_for_exit(), 254)
        # A listing writes nothing: no such line.
        t = self.shell("%s --disk=%s /stat" % (sh_quote(BIN), sh_quote(disk)))
        self.assertEqual(t.wait_for_exit(), 0)
        self.assertNotIn("read-only", t.capture())

    def test_piped_numbers_show_after_their_prompts(self):
        disk = self.image("pc98")
        t = self.shell("printf '8\\n17\\n' | %s --disk=%s" % (sh_quote(BIN), sh_quote(disk)))
        self.answer(t, "Select DISK DRIVE", "Enter")
        self.answer(t, "Convert disk administration format from NEC98 to MBR.", "y")
        screen = self.wait_for(t, "PC98 BIOS head:Sector = 8:17")
        lines = t.lines()
        self.assertIn("Please enter BIOS head number   ==>8", lines)
        self.assertIn("Please enter BIOS sector number ==>17", lines)
        t.send_keys("Escape")
        self.assertEqual(t.wait_for_exit(), 254)

    # --- terminals that cannot show a writing run ---

    def test_a_writing_run_refuses_a_terminal_that_cannot_show_its_questions(self):
        pc98 = self.image("pc98")
        with open(pc98, "rb") as f:
            before = f.read()
        backup = os.path.join(self.dir, "sectors.bak")
        with open(backup, "wb") as f:
            f.write(before[:8192])
        ways = ", or use --screen=never with --keys"
        cases = [
            # environment, terminal size, the run, the line
            ("TERM=dumb", 80, 25, "",
             "the terminal (TERM=dumb) cannot draw the screen; run in one that can" + ways),
            ("-u TERM", 80, 25, "/r",
             "the terminal (TERM is not set) cannot draw the screen; run in one that can" +
             ways),
            ("", 60, 15, "/m", "the terminal is 60x15, the screen needs 80x25: enlarge it" +
             ways),
            ("", 80, 24, "--keys=y --restore-backup=" + sh_quote(backup),
             "the terminal is 80x24, the screen needs 80x25: enlarge it" + ways),
        ]
        for env, width, height, run, line in cases:
            with self.subTest(env=env, size=(width, height), run=run):
                # The run refused before anything is drawn; a listing as before.
                t = self.shell("echo before-the-runs; env %s %s --disk=%s %s 2>err.txt; "
                               "echo st=$?; env %s %s --disk=%s /stat >/dev/null; echo st=$?"
                               % (env, sh_quote(BIN), sh_quote(pc98), run, env, sh_quote(BIN),
                                  sh_quote(pc98)), width=width, height=height)
                self.assertEqual(t.wait_for_exit(), 0)
                with open(t.path("err.txt")) as f:
                    self.assertEqual(f.read(), "torvask: " + line + "\n")
                screen = self.history(t)
                self.assertTrue(screen.startswith("before-the-runs\nst=2\n"), screen)
                self.assertEqual(re.findall(r"st=(\d+)", screen), ["2", "0"], screen)
                with open(pc98, "rb") as f:
                    self.assertEqual(f.read(), before)
                t.kill()
        # Without the screen, --keys answers as before on such a terminal.
        t = self.shell("printf '8\\n17\\n' | env TERM=dumb %s --screen=never --no-backup "
                       "--keys=Enter,y,y,y --disk=%s; echo st=$?" % (sh_quote(BIN),
                                                                    sh_quote(pc98)))
        self.assertEqual(t.wait_for_exit(), 0)
        self.assertIn("st=0", self.history(t))
        with open(pc98, "rb") as f:
            self.assertEqual(f.read(512), runs.converted_sector0(before[:8192]))

    def test_after_ctrl_c_at_a_question_the_prompt_comes_below_the_box(self):
        disk = self.image("pc98")
        t = self.shell("%s --disk=%s; echo st=$?" % (sh_quote(BIN), sh_quote(disk)) +
                       self.MARKED)
        self.answer(t, "Select DISK DRIVE", "Enter")
        self.wait_for(t, "Sure? (y/n)")
        t.send_keys("C-c")
        t.wait_for_mark()
        lines = t.lines()
        bottom = max(i for i, line in enumerate(lines) if "╚╚" in line)  # the box's last row
        self.assertEqual(lines[bottom + 1], "st=130", lines)
        self.assertIn("Convert disk administration format from NEC98 to MBR.", lines[bottom - 3])

    def test_rows_that_scroll_in_keep_the_consoles_colours(self):
        disks = [runs.mkimages.blank_disk(os.path.join(self.dir, "b%02d.img" % i))
                 for i in range(13)]
        t = self.shell(" ".join([sh_quote(BIN)] + ["--disk=" + sh_quote(d) for d in disks] +
                                ["/stat; echo done-marker; exec sleep 600"]))
        self.wait_for(t, "done-marker")
        screen = t.capture(escapes=True)
        listing = screen[:screen.rindex("\n", 0, screen.index("done-marker"))]
        # Light grey on black to the end: no cell of the terminal's default colours.
        self.assertIn("DiskDrive[8C]", listing)
        self.assertNotRegex(listing, r"\x1b\[(?:[0-9;]*;)?(?:39|49)(?:;[0-9;]*)?m", listing)

    def test_a_start_up_line_leaves_the_redrawn_drive_list_whole(self):
        # The conversion redraws the drive list after its write; with a line logged at the
        # start (a path it cannot open), the final screen is the same plus that line.
        missing = os.path.join(self.dir, "nonexistent.img")
        many = ["--disk=" + sh_quote(missing + str(i)) for i in range(6)]  # scrolls
        screens = []
        for extra in ([], ["--disk=" + sh_quote(missing)], many):
            disk = self.image("pc98", "t%d.img" % len(screens))
            t = self.shell("printf '8\\n17\\n' | %s --no-backup --disk=%s %s"
                           % (sh_quote(BIN), sh_quote(disk), " ".join(extra)) + self.MARKED)
            self.answer(t, "Select DISK DRIVE", "Enter")
            for _ in range(3):
                self.answer(t, "Sure? (y/n)", "y")
            t.wait_for_mark()
            screens.append([line.replace(disk, "DISK") for line in t.lines()])
            t.kill()
        plain, with_line, with_many = screens
        # The line's rows, then the screen without it from its second row to the last line.
        banner = "TORVASK 1.30: NEC PC-98 / IBM PC-AT disk format converter"
        rows = with_line.index(banner) - plain.index(banner)
        self.assertTrue(self.shows("torvask: cannot open %s: no such file or directory"
                                   % missing, "\n".join(with_line[1:1 + rows])), with_line)
        end = plain.index("Completed.") + 1
        self.assertEqual(with_line[:1] + with_line[1 + rows:end + rows], plain[:end])
        # Lines enough to scroll the screen: the redraw goes where the list has moved to.
        def from_banner(screen):
            return [line for line in screen[screen.index(banner):screen.index("Completed.") + 1]
                    if line.strip()]
        self.assertEqual(from_banner(with_many), from_banner(plain), with_many)

    # --- colours ---

    def test_no_color_draws_without_colours_but_keeps_the_highlight(self):
        disk = self.image("pc98")
        t = TmuxSession([BIN, "--disk=" + disk], env=dict(runs.UTF8, NO_COLOR="1"))
        self.addCleanup(t.kill)
        screen = t.wait_for_text("Select DISK DRIVE", escapes=True)
        colours = re.findall(r"\x1b\[([0-9;]*)m", screen)
        self.assertTrue(colours)
        for sgr in colours:
            for p in sgr.split(";"):  # 39 and 49 are the terminal's own colours
                self.assertFalse(p.isdigit() and int(p) not in (39, 49) and
                                 (30 <= int(p) <= 48 or 90 <= int(p) <= 107),
                                 "a colour in %r" % sgr)
        self.assertTrue(any("7" in sgr.split(";") for sgr in colours))  # the highlighted row
        t.send_keys("Escape")
        self.assertEqual(t.wait_for_exit(), 254)

    def test_the_cell_after_a_double_width_arrow_keeps_the_titles_colours(self):
        disk = self.image("pc98")
        t = TmuxSession([BIN, "--lang=ja", "--disk=" + disk], env=runs.UTF8)
        self.addCleanup(t.kill)
        screen = t.wait_for_text("キーで選択してください", escapes=True)
        row = next(line for line in screen.split("\n") if "キーで選択してください" in line)
        # From the title's first character to its last, one colour: no reset and no other
        # colour around the arrows.
        title = row[row.index("対象"):row.index("ください") + len("ください")]
        self.assertNotIn("\x1b[0m", title)
        self.assertNotIn("\x1b[39m", title)
        self.assertNotIn("\x1b[49m", title)
        self.assertLessEqual(len(set(re.findall(r"\x1b\[[0-9;]*m", title))), 1, repr(title))
        t.send_keys("Escape")
        self.assertEqual(t.wait_for_exit(), 254)

    # --- scripts/demo ---

    def test_the_demo_says_it_builds_and_waits_after_each_listing(self):
        # A copy of the demo beside the built binary, with a cmake that builds nothing and
        # notes its arguments: the test is of what the script shows, not of another build.
        root = os.path.dirname(os.path.dirname(HERE))
        tree = os.path.join(self.dir, "tree")
        for name in ("scripts/demo", "scripts/deps", "tools/mkimages.py"):
            os.makedirs(os.path.join(tree, os.path.dirname(name)), exist_ok=True)
            shutil.copy2(os.path.join(root, name), os.path.join(tree, name))
        os.makedirs(os.path.join(tree, "build-demo"))
        os.symlink(BIN, os.path.join(tree, "build-demo", "torvask"))
        bin_dir = os.path.join(self.dir, "bin")
        os.makedirs(bin_dir)
        calls = os.path.join(self.dir, "cmake-calls")
        with open(os.path.join(bin_dir, "cmake"), "w") as f:
            f.write('#!/bin/sh\necho "$*" >>%s\nexit 0\n' % sh_quote(calls))
        os.chmod(os.path.join(bin_dir, "cmake"), 0o755)
        t = self.shell("PATH=%s:$PATH %s" % (sh_quote(bin_dir),
                                             sh_quote(os.path.join(tree, "scripts", "demo"))))
        first = t.wait_for_text("Press Enter to go on")
        self.assertIn("building TORVASK", self.history(t))
        # The /stat listing is still there to be read.
        self.assertIn("TORVASK /stat", first)
        self.assertIn("DiskDrive[82]", first)
        t.send_keys("Enter")
        # Then /c (partitions by cylinder), which waits in its turn.
        self.wait_for(t, "Boundary   Cylinder")
        screen = t.wait_for_text("Press Enter to go on")
        self.assertIn("Boundary   Cylinder", screen)
        # Its Release build has a folder of its own: build/ stays scripts/test's, so that
        # running the two in turn rebuilds neither.
        with open(calls) as f:
            configure, build = f.read().splitlines()
        self.assertEqual(configure, "-S . -B build-demo -DCMAKE_BUILD_TYPE=Release")
        self.assertTrue(build.startswith("--build build-demo "), build)


if __name__ == "__main__":
    runner.main()
