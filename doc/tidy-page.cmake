# Makes po4a's translated manual page read as cleanly as the English one
# (cmake -DPAGE=file -P tidy-page.cmake): no blank at the end of a line (po4a writes ".TP "),
# and the date of .TH as written, without the escaped hyphens that man cannot read as a date.
file(READ ${PAGE} text)
string(REGEX REPLACE "([^\\\\])[ \t]+\n" "\\1\n" text "${text}")
string(REGEX REPLACE "\n\\.TH ([^ ]+) ([0-9]+) ([0-9]+)\\\\-([0-9]+)\\\\-([0-9]+) "
       "\n.TH \\1 \\2 \\3-\\4-\\5 " text "${text}")
file(WRITE ${PAGE} "${text}")
