#pragma once

#include <QString>

// Rules that the service window applies to text it did not write itself: adapter traffic for
// the transfer log and file requests from other programs. Every pattern here runs in time
// linear in the length of the text, however the text is made: a long reply or request must
// never stall the GUI thread.
namespace textpatterns {

// Record kinds of a log line.
enum LogType { Sent = 0, Received = 1, Error = 404 };

// True when `command` holds a reply that the adapter firmware sends as text (a status line
// ending in "xx:yy\n", "name:xx\nOK\n", or "OK\n"), which the log keeps as text.
bool looksLikeTextReply(const QString &command);

// Each character by the low 8 bits of its code unit, as two upper-case hex digits, the pairs
// joined by single blanks; "" for "".
QString hexBytes(const QString &command);

// One transfer-log line: sent records name their map, received ones do not, every other
// type is an error; records below 300 are shown in hex unless they are a text reply; line
// feeds are shown as backslash-n.
QString logLine(const QString &command, const QString &regMapName, int typeOfLog);

// Line feeds shown as the two characters backslash and "n".
QString visibleLineFeeds(QString text);

// A request naming a file: backslashes become slashes, double quotes go, blanks at both ends
// are trimmed.
QString normalisedRequest(QString request);

// True when the whole of `request` (blanks allowed at both ends) is a path of at least one
// folder and a file name with an extension, such as "dir/file.tmf".
bool isFilePath(const QString &request);

// True when `path` ends in ".hex", blanks after it allowed (case-sensitive).
bool endsWithHex(const QString &path);

} // namespace textpatterns
