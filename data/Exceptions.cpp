/*
 * Forms an engine error's message once, at construction, by gathering distinct lines from the
 * code's text and the entries.
 */
#include "Exceptions.h"

#include <algorithm>
#include <cstdio>

// The base class is initialised before the members, so FormatMessage reads entries while it is
// still whole; only afterwards is it moved into entries_.
EDBEngineError::EDBEngineError(int errorCode, const std::string& codeText,
                               std::vector<DBErrorEntry> entries)
    : EDatabaseError(FormatMessage(errorCode, codeText, entries)),
      errorCode_(errorCode),
      entries_(std::move(entries)) {}

std::string EDBEngineError::FormatMessage(int errorCode, const std::string& codeText,
                                          const std::vector<DBErrorEntry>& entries) {
    std::vector<std::string> lines;
    auto add = [&lines](const std::string& text) {
        if (!text.empty() && std::find(lines.begin(), lines.end(), text) == lines.end())
            lines.push_back(text);
    };
    add(codeText);
    for (const DBErrorEntry& entry : entries) {
        if (!entry.hasNativeError) add(entry.text);
        add(entry.context);
    }
    if (lines.empty()) {
        char text[32];
        // Code 10 gives "$000A". The precision is a minimum, so larger codes keep all their
        // digits.
        std::snprintf(text, sizeof text, "Engine error $%.4X", static_cast<unsigned>(errorCode));
        return text;
    }
    std::string message = lines.front();
    for (std::size_t i = 1; i < lines.size(); ++i) message += "\n" + lines[i];
    return message;
}
