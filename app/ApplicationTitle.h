#pragma once

#include <QString>

// The application title formed from the program file's path: the name after
// the last '/', cut before its first '.', and every character after the first
// in lower case ("/usr/bin/VornToTabbedText" gives "Vorntotabbedtext",
// "EXPORT.TAB.EXE" gives "Export"). Raises nothing.
QString applicationTitle(const QString& programPath);
