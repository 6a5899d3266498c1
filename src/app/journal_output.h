#pragma once
// What the program says on standard output and standard error, a line at a
// time. Under the package's unit both streams go to the journal, which reads
// a leading "<N>" as the line's priority (sd-daemon(3)): errors then carry
// "<3>", warnings "<4>" and the rest "<6>", so `journalctl -p err` finds the
// errors. Elsewhere (a terminal, a file, a test's pipe) the lines stay as
// they are: the prefix is written only to a stream that is the journal's,
// as $JOURNAL_STREAM ("device:inode") names it.
#include <QString>
#include <cstdio>

namespace tarnvik {

enum class Priority { Error = 3, Warning = 4, Info = 6 };

// Each line of `text` with its prefix where due, then flushed.
void printLine(std::FILE* stream, Priority priority, const QString& text);

// Whether `fd` is the stream $JOURNAL_STREAM names.
bool isJournalStream(int fd);

} // namespace tarnvik
