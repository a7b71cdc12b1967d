#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "sqlite/CipherFormat.h"

// Keys for encrypted table files, derived from the session's passwords. The
// library derives a key from a password anew at every open, and that
// derivation is slow on purpose; handing it the derived key instead makes a
// password cost one derivation per file however often the file is opened
// (its definitions and its records are read with separate opens, and a
// prompt makes every held password be tried again). Derived keys are secrets:
// each is held in one place and wiped when dropped.
class DerivedKeys {
public:
    static constexpr std::size_t kSaltSize = 16;
    using Salt = std::array<unsigned char, kSaltSize>;

    DerivedKeys() = default;
    DerivedKeys(const DerivedKeys&) = delete;
    DerivedKeys& operator=(const DerivedKeys&) = delete;
    ~DerivedKeys() { clear(); }

    // The key to give sqlite3_key for password on a file of format whose
    // first bytes (its salt) are salt: the raw key "x'<hex>'" the library
    // would derive from password itself for that format, derived on the first
    // call for this salt, format and password; a password already written as
    // a raw key is given unchanged. Valid until clear(). Raises
    // std::runtime_error when the derivation fails.
    std::string_view keyFor(const Salt& salt, CipherFormat format, std::string_view password);

    // Drops (and wipes) every key.
    void clear() noexcept;

    // How many keys this process has derived so far.
    static long derivationsSoFar() noexcept;

private:
    struct Entry;
    struct EntryWiper {
        void operator()(Entry* entry) const noexcept;
    };
    std::vector<std::unique_ptr<Entry, EntryWiper>> entries_;
};
