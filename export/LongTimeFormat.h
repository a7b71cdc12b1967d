#pragma once

#include <string>

// Builds the long time picture from three regional settings: the hour with a
// leading zero ("hh") or without ("h"), then ":mm:ss"; on a 12-hour clock an
// AM/PM element, "AMPM " before the hour when markerBeforeHour, else " AMPM"
// after the seconds. markerBeforeHour plays no part on a 24-hour clock.
// Raises nothing.
std::string buildLongTimeFormat(bool hourLeadingZero, bool twelveHourClock, bool markerBeforeHour);
