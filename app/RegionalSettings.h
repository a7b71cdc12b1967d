#pragma once

#include <QLocale>

#include "FormatSettings.h"

// The format settings of locale, with the defaults where a setting cannot be had.
FormatSettings readRegionalSettings(const QLocale& locale);
