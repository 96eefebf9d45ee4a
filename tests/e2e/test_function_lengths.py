"""scripts/function-lengths, which scripts/test runs over src/: each function's length as the
rule counts it (from the line after its opening brace through its closing brace, less the
lines of the array initialisers inside it), over a tree of C++ written to mislead a counter
that only matches braces; over 80 lines it names the function and exits 1."""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import runner  # noqa: E402

CHECKER = os.path.join(HERE, "..", "..", "scripts", "function-lengths")

BODY80 = "".join("    step(%d);\n" % i for i in range(79))

SOURCE = (
    "namespace n {\n"
    "// A brace in a comment { and in strings: \"{\" '}'\n"
    "struct Holder {\n"
    "    Holder(int a) : a_(a), b_{a, 2} {\n"      # member initialisers with braces
    "        one(\"}\");\n"
    "    }\n"
    "    int get() const { return a_; }\n"
    "    int a_;\n"
    "    int b_[2];\n"
    "};\n"
    "constexpr int kTable[] = {\n"                 # an initialiser at namespace scope
    "    {1}, {2},\n"
    "};\n"
    "const auto kTwice = [](int q) {\n"            # a lambda at namespace scope
    "    if (q) {\n"
    "        return 2 * q;\n"
    "    }\n"
    "    return 0;\n"
    "};\n"
    "int Exactly80() {\n" + BODY80 + "}\n"
    "int WithTable() {\n"
    "    static const int kRows[] = {\n" + "        1,\n" * 90 + "    };\n"
    "    return kRows[0];\n"
    "}\n"
    "int Over80() {\n" + BODY80 + "    step(1'000);\n"
    "}\n"
    "}  // namespace n\n")

EXPECTED = {
    "Holder::Holder": 2,
    "Holder::get": 0,
    "kTwice": 5,
    "Exactly80": 80,
    "WithTable": 3,  # the 91 lines of its table left out
    "Over80": 81,
}


class FunctionLengths(unittest.TestCase):
    def test_lengths_and_the_limit(self):
        with tempfile.TemporaryDirectory() as tmp:
            src = os.path.join(tmp, "src")
            os.mkdir(src)
            with open(os.path.join(src, "a.cpp"), "w") as f:
                f.write(SOURCE)
            table = subprocess.run([sys.executable, CHECKER, "--table", "--min", "0", "--src", src],
                                   capture_output=True, text=True, check=True).stdout
            found = {}
            for line in table.splitlines()[:-1]:
                length, name = line.split()[:2]
                found[name] = int(length)
            self.assertEqual(found, EXPECTED)
            self.assertIn("6 functions, 2 over 40 lines, 1 over 80", table)

            check = subprocess.run([sys.executable, CHECKER, "--src", src],
                                   capture_output=True, text=True)
            self.assertEqual(check.returncode, 1)
            self.assertEqual(check.stderr, "src/a.cpp:%d: Over80 has 81 lines (at most 80)\n"
                             % (SOURCE.splitlines().index("int Over80() {") + 1))
            os.remove(os.path.join(src, "a.cpp"))
            clean = subprocess.run([sys.executable, CHECKER, "--src", src], capture_output=True)
            self.assertEqual((clean.returncode, clean.stderr), (0, b""))


if __name__ == "__main__":
    runner.main()
