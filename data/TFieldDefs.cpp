#include "TFieldDefs.h"

#include <algorithm>

namespace {

// ASCII letters only: std::tolower would also fold bytes of a UTF-8 name
// under a single-byte locale.
char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameNameIgnoringCase(const std::string& a, const std::string& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

}  // namespace

bool TFieldDefs::contains(const std::string& name) const {
    return std::any_of(defs_.begin(), defs_.end(), [&name](const TFieldDef& def) {
        return sameNameIgnoringCase(def.Name, name);
    });
}

const TFieldDef& TFieldDefs::Add(const std::string& name, TFieldType dataType, int size,
                                 int precision) {
    std::string unique = name;
    for (int suffix = 1; contains(unique); ++suffix) unique = name + "_" + std::to_string(suffix);
    defs_.push_back(TFieldDef{Count(), std::move(unique), dataType, size, precision});
    return defs_.back();
}
