#pragma once

#include <sqlite3.h>

#include <span>
#include <string_view>

// The stored formats of encrypted table files. Users hold files of both, and
// each generation of the encryption library writes its own by default.
enum class CipherFormat {
    // SQLCipher 3's defaults: 1 KiB pages, keys derived with PBKDF2-HMAC-SHA1
    // over 64,000 rounds, pages signed with HMAC-SHA1.
    Version3,
    // SQLCipher 4's defaults: 4 KiB pages, keys derived with PBKDF2-HMAC-SHA512
    // over 256,000 rounds, pages signed with HMAC-SHA512.
    Version4,
};

// Whether the encryption library this program is built with is of SQLCipher
// 4's generation, the first built on SQLite 3.26 (the library gives no
// version number of its own at compile time).
inline constexpr bool kCipherLibraryIsVersion4 = SQLITE_VERSION_NUMBER >= 3026000;

// The formats the library this program is built with reads, its own default
// first: Version4 then Version3 with SQLCipher 4, Version3 alone with 3.
std::span<const CipherFormat> readableCipherFormats() noexcept;

// Keys the connection db (opened, nothing read yet) with key, as sqlite3_key
// takes it, to read a file of format. Returns SQLite's result code; a key of
// the wrong password or format shows only when the first page is read
// (SQLITE_NOTADB).
int applyKey(sqlite3* db, std::string_view key, CipherFormat format);
