#pragma once

#include <QLocale>
#include <QString>
#include <string>

#include "FormatSettings.h"

// The format settings of locale, with the defaults where a setting cannot be
// had: the decimal separator, the short date picture and the date separator
// from the short date format, the long time picture (leading zero, 12-hour
// clock, marker position) and the time separator from the long time format,
// the AM and PM designators, the month and day names. Raises nothing.
FormatSettings readRegionalSettings(const QLocale& locale);

// Takes a date format in Qt's format language (QLocale::dateFormat) and gives
// the same format as a date picture of the value text (UTF-8): d/M/y elements
// carried over, all other text kept literal, quoted where the picture would
// otherwise read it as an element. Raises nothing.
std::string datePictureFromQtFormat(const QString& format);
