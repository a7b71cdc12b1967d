#pragma once

// How the engine classes the bytes of SQL text (schema entries, declared
// types): by ASCII alone, never by the locale, as SQLite's own tokenizer does.
namespace SqlCharacters {

constexpr bool isBlank(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

constexpr bool isDigit(char c) noexcept {
    return c >= '0' && c <= '9';
}

// An ASCII letter, digit or underscore.
constexpr bool isAsciiWordChar(char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c) || c == '_';
}

// A byte SQLite reads as part of a bare word: any byte of a UTF-8 sequence
// counts as a letter.
constexpr bool isWordChar(char c) noexcept {
    return isAsciiWordChar(c) || static_cast<unsigned char>(c) >= 0x80;
}

// A byte SQLite reads as part of a bare name, which may also hold '$'.
constexpr bool isNameChar(char c) noexcept {
    return isWordChar(c) || c == '$';
}

}  // namespace SqlCharacters
