/*
 * Starts from the hour picture and puts the marker at one end: three true flags give "AMPM
 * hh:mm:ss".
 */
#include "LongTimeFormat.h"

std::string buildLongTimeFormat(bool hourLeadingZero, bool twelveHourClock, bool markerBeforeHour) {
    std::string picture = hourLeadingZero ? "hh:mm:ss" : "h:mm:ss";
    if (twelveHourClock) {
        if (markerBeforeHour) {
            picture.insert(0, "AMPM ");
        } else {
            picture += " AMPM";
        }
    }
    return picture;
}
