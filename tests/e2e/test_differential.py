"""The differential harness (tools/differential.py): the binary against itself shows no
difference, in the pipes, in the tmux pane and on loop devices; against a copy of it that
changes a run's standard error, another's status and the disk bytes of a write, it names
each of them and exits 1."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import runner  # noqa: E402
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
from mkimages import loop_unavailable  # noqa: E402
from tmuxlib import tmux_available  # noqa: E402

BIN = os.environ.get("TORVASK_BIN", os.path.join(HERE, "..", "..", "build", "torvask"))
HARNESS = os.path.join(HERE, "..", "..", "tools", "differential.py")

# The binary, except that a --json run says one line more on standard error, a /c run ends
# with status 99, and a run answered by --keys that ends with 0 leaves byte 1FFh of its first
# disk changed.
MUTANT = r"""#!/bin/sh
disk=
for a in "$@"; do
  case "$a" in --disk=*) [ -z "$disk" ] && disk=${a#--disk=} ;; esac
done
"%s" "$@"
s=$?
case " $* " in
  *" --json "*) echo "one more line" >&2 ;;
  *" /c "*) exit 99 ;;
  *" --keys="*) [ $s -eq 0 ] && [ -f "$disk" ] && printf 'Z' |
                dd of="$disk" bs=1 seek=511 conv=notrunc 2>/dev/null ;;
esac
exit $s
"""


@unittest.skipUnless(os.path.exists(BIN), "torvask not built")
class Differential(unittest.TestCase):
    def harness(self, new, *options):
        r = subprocess.run([sys.executable, HARNESS, BIN, new, "--jobs", "4"] + list(options),
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600)
        return r.returncode, r.stdout.decode("utf-8", "replace")

    def test_the_binary_against_itself(self):
        extra = ["--tmux", "3"] if tmux_available() else []
        if not loop_unavailable():
            extra += ["--loop", "3"]
        status, out = self.harness(BIN, "--count", "12", "--seed", "e2e", *extra)
        self.assertEqual(status, 0, out)
        self.assertIn("12 cases", out)
        self.assertIn(" 0 differences in 0 cases, 0 harness errors", out)
        # The writing runs wrote: some conversion ended with "Completed." (status 0).
        self.assertRegex(out, r"convert +(status \S+: \d+, )*status 0: [1-9]")
        if "--loop" in extra:
            self.assertRegex(out, r"loop-/stat +status 0: [1-9]")

    def test_each_kind_of_difference_is_named(self):
        folder = tempfile.mkdtemp(prefix="torvask-mutant-")
        self.addCleanup(shutil.rmtree, folder, True)
        mutant = os.path.join(folder, "torvask")
        with open(mutant, "w") as f:
            f.write(MUTANT % os.path.abspath(BIN))
        os.chmod(mutant, 0o755)
        status, out = self.harness(mutant, "--count", "12", "--seed", "e2e")
        self.assertEqual(status, 1, out)
        self.assertRegex(out, r"== c\d{4}: --json \w\w: stderr differs\n(.*\n)*"
                              r" +\+one more line")
        self.assertRegex(out, r"== c\d{4}: /c \w\w: status differs\n(.*\n)*"
                              r" +old 0, new 99")
        self.assertRegex(out, r"== c\d{4}: (convert|restore|make) .*: files differs\n(.*\n)*"
                              r" +first byte that differs: 511 \(file's sector 0, offset 1FFh\)")
        self.assertRegex(out, r"differential: 12 cases, \d+ runs per binary, [1-9]\d* differences")


if __name__ == "__main__":
    runner.main()
