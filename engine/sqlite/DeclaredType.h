#pragma once

#include <string>
#include <string_view>

#include "TFieldType.h"

// The logical type of a column and the numbers in its declared type.
struct ColumnType {
    TFieldType dataType = ftUnknown;
    int size = 0;
    int precision = 0;
};

// The logical type of a column declared as declaredType (as in CREATE TABLE,
// e.g. "VARCHAR(20)", "decimal(10,2)", ""): decided by its leading word,
// letter case ignored. One number in parentheses is the size; for a decimal
// type (p,s) gives precision p and size s, the digits after the point.
// autoIncrementKey tells that the column is an INTEGER PRIMARY KEY
// AUTOINCREMENT, which makes it ftAutoInc.
ColumnType columnTypeOf(const std::string& declaredType, bool autoIncrementKey);

// True when the CREATE TABLE text holds the keyword AUTOINCREMENT outside
// quotes, brackets and comments.
bool declaresAutoIncrement(std::string_view sql);
