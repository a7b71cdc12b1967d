#pragma once

#include <QString>
#include <string>

// The error box that shows an error which ended an export run.
class ErrorDisplay {
public:
    // Releases a mouse grab of the program, then shows errorBoxText(message)
    // (UTF-8) as plain text in a modal box with the critical icon, caption
    // and a single OK button, every other window of the program disabled.
    // Returns once OK is pressed, with the formerly active window active
    // again.
    static void show(const std::string& message, const QString& caption);
};
