#pragma once

#include <QString>

// Hand-written text files (configuration files loaded into the forms, macro files) may end a
// line with a comment: the line is cut at its first "#", then at its first "//", and
// trimmed at both ends.
QString withoutLineComment(QString line);
