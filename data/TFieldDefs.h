#pragma once

#include <string>
#include <vector>

#include "TFieldType.h"

// The description of one column of a table, at its stored position.
struct TFieldDef {
    int Position = 0;
    std::string Name;
    TFieldType DataType = ftUnknown;
    int Size = 0;
    int Precision = 0;
};

// The column descriptions of a table, in stored order, position 0 first.
class TFieldDefs {
public:
    int Count() const noexcept { return static_cast<int>(defs_.size()); }
    const TFieldDef& operator[](int position) const { return defs_.at(static_cast<std::size_t>(position)); }

    void Clear() noexcept { defs_.clear(); }

    // Appends a definition at the next position. A name that repeats an
    // earlier one (ASCII letter case ignored) gets "_1", "_2", ... appended
    // until it is unique. Returns the definition as added.
    const TFieldDef& Add(const std::string& name, TFieldType dataType, int size = 0, int precision = 0);

private:
    bool contains(const std::string& name) const;

    std::vector<TFieldDef> defs_;
};
