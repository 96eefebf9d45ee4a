"""How the end-to-end scripts end: as unittest.main, except that a script whose every test was
skipped (no tmux, not root, no loop device, a sanitizer build) prints why and exits with 77,
which CTest reports as skipped rather than passed."""

import sys
import unittest

SKIPPED = 77


def main():
    program = unittest.main(exit=False)
    result = program.result
    if not result.wasSuccessful():
        sys.exit(1)
    if result.testsRun > 0 and len(result.skipped) == result.testsRun:
        for test, reason in result.skipped:
            print("skipped: %s: %s" % (test.id(), reason))
        sys.exit(SKIPPED)
    sys.exit(0)
