#pragma once

#include <QString>

// Writes one line to standard error at once, for what the user must hear of as the program
// ends, when its window is gone. A reader of that stream that has already gone (a pipe to a
// program that a Ctrl+C ended too) fails the write; it must not end this program with SIGPIPE
// while it still has a dump to finish.
void tellStandardError(const QString &line);
