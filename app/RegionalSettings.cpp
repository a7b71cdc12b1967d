#include "RegionalSettings.h"

// Placeholder until the reader is in.
FormatSettings readRegionalSettings(const QLocale&) { return FormatSettings{}; }
