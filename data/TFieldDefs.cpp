/*
 * Keeps column names unique as definitions are added, so that a name stands for one column
 * whatever its ASCII case.
 */
#include "TFieldDefs.h"

#include <algorithm>

#include "TextCompare.h"

bool TFieldDefs::contains(const std::string& name) const {
    return std::any_of(defs_.begin(), defs_.end(), [&name](const TFieldDef& def) {
        return equalIgnoringAsciiCase(def.Name, name);
    });
}

const TFieldDef& TFieldDefs::Add(const std::string& name, TFieldType dataType, int size,
                                 int precision) {
    std::string unique = name;
    // With "A" and "a_1" held, adding "A" tries "A_1", which is taken, and settles on "A_2".
    for (int suffix = 1; contains(unique); ++suffix) unique = name + "_" + std::to_string(suffix);
    defs_.push_back(TFieldDef{Count(), std::move(unique), dataType, size, precision});
    return defs_.back();
}
