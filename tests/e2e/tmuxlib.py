"""A private tmux server for end-to-end tests of the full-screen console.

Each TmuxSession starts its own server (tmux -L <unique socket>, no user configuration) with
one detached 80x25 window that runs a command through `sh -c`, writing the command's exit
status to a file when it ends; the pane stays after the command ends, so that the last
screen can still be captured. Typical use:

    with TmuxSession([binary, "--lang=en"], env={"LC_ALL": "C.UTF-8"}) as t:
        t.wait_for_text("Sure?")
        t.send_keys("y")
        status = t.wait_for_exit()
        screen = t.capture()
"""

import fcntl
import os
import shlex
import shutil
import struct
import subprocess
import tempfile
import termios
import time
import uuid

# The x86-64 numbers of the calls in which a program waits for its terminal.
_POLL, _PPOLL = 7, 271
_X86_64 = os.uname().machine == "x86_64"


def sh_quote(s):
    """`s` as one word of a shell command line: in single quotes, each quote of its own closed,
    escaped and opened again."""
    return "'" + s.replace("'", "'\\''") + "'"


def tmux_available():
    return shutil.which("tmux") is not None


def _terminal_name():
    # A description with 16 colours that tmux itself understands.
    for name in ("tmux-256color", "screen-256color", "xterm-256color"):
        if subprocess.run(["infocmp", name], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0:
            return name
    return "screen"


class TmuxError(AssertionError):
    pass


class TmuxSession:
    DONE = "torvask-e2e-command-ended"
    MARK = "torvask-e2e-mark"
    # A shell command that sets the pane's title to MARK, for a command line of the test's own
    # that goes on after the program (see wait_for_mark).
    SET_MARK = "printf '\\033]2;%s\\033\\\\'" % MARK

    def __init__(self, command, env=None, width=80, height=25, cwd=None, shell_suffix="",
                 after="", files=None):
        """`command`: list of arguments; `env`: extra environment for it; `shell_suffix`: text
        appended to the shell command line (redirections such as "> out.txt"); `after`: shell
        commands run once the status is saved (for example "stty -a > stty.txt"); `files`:
        {name: bytes} written into the session's directory before the command starts."""
        self.dir = tempfile.mkdtemp(prefix="tmux-e2e-")
        self.socket = "torvask-e2e-" + uuid.uuid4().hex[:12]
        self.status_file = os.path.join(self.dir, "status")
        self.terminal = _terminal_name()
        for name, data in (files or {}).items():
            with open(os.path.join(self.dir, name), "wb") as f:
                f.write(data)
        conf = os.path.join(self.dir, "tmux.conf")
        with open(conf, "w") as f:
            f.write("set -g status off\n")
            f.write("set -g remain-on-exit on\n")
            f.write("set -g default-terminal %s\n" % self.terminal)
            f.write("set -g history-limit 1000\n")
            f.write("set -sg escape-time 0\n")
        exports = " ".join("%s=%s" % (k, shlex.quote(str(v))) for k, v in (env or {}).items())
        cmdline = " ".join(shlex.quote(str(a)) for a in command)
        if shell_suffix:
            cmdline += " " + shell_suffix
        # After the command, the shell sets the pane's title to a mark (a sequence that leaves
        # the screen as it is): once tmux shows that title it has taken every byte the command
        # wrote before it, however loaded the machine (wait_for_exit waits for it).
        script = "%s %s; echo $? > %s.tmp; %s printf '\\033]2;%s\\033\\\\'; mv %s.tmp %s" % (
            ("export " + exports + ";") if exports else "", cmdline,
            shlex.quote(self.status_file), (after + ";") if after else "", self.DONE,
            shlex.quote(self.status_file), shlex.quote(self.status_file))
        self._tmux_env = dict(os.environ)
        self._tmux_env.pop("TMUX", None)
        self._tmux_env.setdefault("LANG", "C.UTF-8")
        self._run("-f", conf, "new-session", "-d", "-x", str(width), "-y", str(height),
                  "-c", cwd or self.dir, "sh", "-c", script)

    # --- plumbing ---
    def _run(self, *args, check=True):
        r = subprocess.run(["tmux", "-u", "-L", self.socket] + list(args),
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           env=self._tmux_env, timeout=30)
        if check and r.returncode != 0:
            raise TmuxError("tmux %s failed: %s" % (" ".join(args), r.stderr.decode(errors="replace")))
        return r.stdout.decode("utf-8", errors="replace")

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.kill()
        return False

    # --- driving ---
    def send_keys(self, *keys, literal=False):
        """tmux key names ("Up", "End", "Escape", "C-c", "y") or, with literal, plain text."""
        args = ["send-keys", "-t", "0"]
        if literal:
            args.append("-l")
        self._run(*(args + list(keys)))

    def capture(self, escapes=False):
        """The visible pane as text; with `escapes`, with the SGR sequences of its colours."""
        args = ["capture-pane", "-p", "-t", "0"]
        if escapes:
            args.append("-e")
        return self._run(*args)

    def lines(self):
        return self.capture().split("\n")

    def wait_for_text(self, text, timeout=10.0, escapes=False):
        """Waits until `text` shows on the pane; returns the capture, or raises on timeout."""
        deadline = time.monotonic() + timeout
        screen = ""
        while time.monotonic() < deadline:
            screen = self.capture(escapes=escapes)
            if text in screen:
                return screen
            time.sleep(0.05)
        raise TmuxError("%r did not appear within %ss; the pane shows:\n%s" % (text, timeout, screen))

    def exit_status(self):
        """The command's exit status once it has ended, else None."""
        try:
            with open(self.status_file) as f:
                content = f.read().strip()
        except FileNotFoundError:
            return None
        return int(content) if content else None

    def wait_for_exit(self, timeout=10.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            status = self.exit_status()
            # The command's last output taken, and the pane dead (its line at the bottom).
            if status is not None and self._run("display-message", "-p", "-t", "0",
                                                "#{pane_dead} #{pane_title}").strip() == (
                                                    "1 " + self.DONE):
                return status
            time.sleep(0.05)
        raise TmuxError("the command did not end within %ss; the pane shows:\n%s"
                        % (timeout, self.capture()))

    def wait_for_mark(self, timeout=10.0):
        """Waits until the pane's title is MARK, which a command line of the test sets with
        SET_MARK after the program: tmux has then taken every byte written before it."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self._run("display-message", "-p", "-t", "0", "#{pane_title}").strip() == self.MARK:
                return
            time.sleep(0.05)
        raise TmuxError("the pane's title did not become %r within %ss; the pane shows:\n%s"
                        % (self.MARK, timeout, self.capture()))

    def wait_until_idle(self, pid, timeout=10.0):
        """Waits until the program `pid` in the pane has read every byte sent to its terminal
        and waits for the next one with no time limit (in poll, or ppoll, on an empty input
        queue): it has then dealt with every key that had reached it. Where the program's call
        cannot be read (another machine, or a user that may not trace it), there is no telling,
        and it returns at once."""
        if not _X86_64:
            return
        tty = self._run("display-message", "-p", "-t", "0", "#{pane_tty}").strip()
        fd = os.open(tty, os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
        try:
            deadline = time.monotonic() + timeout
            while time.monotonic() < deadline:
                pending = struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, bytes(4)))[0]
                try:
                    with open("/proc/%d/syscall" % pid) as f:
                        call = f.read().split()
                except PermissionError:
                    return
                except OSError:
                    call = []
                waits = len(call) > 4 and call[0].isdigit() and (
                    (int(call[0]) == _POLL and int(call[3], 16) & 0xFFFFFFFF == 0xFFFFFFFF) or
                    (int(call[0]) == _PPOLL and int(call[3], 16) == 0))
                if pending == 0 and waits:
                    return
                time.sleep(0.02)
        finally:
            os.close(fd)
        raise TmuxError("the program did not come to wait for a key within %ss; the pane shows:"
                        "\n%s" % (timeout, self.capture()))

    def pane_pid(self):
        """The process id of the pane's shell."""
        return int(self._run("display-message", "-p", "-t", "0", "#{pane_pid}").strip())

    def command_pid(self, timeout=5.0):
        """The process id of the command that the pane's shell runs."""
        shell = self.pane_pid()
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                with open("/proc/%d/task/%d/children" % (shell, shell)) as f:
                    children = f.read().split()
            except OSError:
                children = []
            if children:
                return int(children[0])
            time.sleep(0.05)
        raise TmuxError("the pane's shell has no child process")

    def path(self, name):
        """A file in the session's own directory (the command's working directory)."""
        return os.path.join(self.dir, name)

    def resize(self, width, height):
        self._run("resize-window", "-t", "0", "-x", str(width), "-y", str(height))

    def kill(self):
        self._run("kill-server", check=False)
        shutil.rmtree(self.dir, ignore_errors=True)
