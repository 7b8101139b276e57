// Console lines. Each line goes out in one write(2), so lines printed by
// processes running side by side never mix within a line.
//
// The console is a side channel: it never stops a computation. Once a write
// finds that nobody reads a stream any more (a closed pipe, a hung-up
// terminal), this process stops writing to it and carries on.
#pragma once

#include <string_view>

namespace duv {

// Process-wide setup, once at program start: SIGPIPE is ignored (a closed
// reader shows as EPIPE on a write instead of killing the process, and a
// forked worker inherits that), so is SIGXFSZ (a write beyond the file-size
// limit fails with EFBIG and is reported as such), and any of the standard descriptors 0, 1
// and 2 that is closed is opened on /dev/null, so that no file opened later
// takes its number and receives console lines.
void console_init();

void print_line(std::string_view line);  // stdout
void error_line(std::string_view line);  // stderr

// Whether stderr is a terminal.
bool stderr_is_terminal();

// A live status line at the bottom of the terminal on stderr, rewritten in
// place by each call (no line end). While it shows, every console line
// printed on a terminal, by this process or by the workers it forks
// afterwards, first clears it; the next call draws it again. Nothing
// happens when stderr is not a terminal.
void status_line(std::string_view text);
// Ends the status line: its last text stays, on a line of its own.
void status_end();

}  // namespace duv
