#pragma once

#include <string>

#include "Secret.h"

// True when password hashes to passwordHash (a crypt(3) hash). An empty,
// unusable or unknown hash, and a hash of a legacy method (anything
// crypt_checksalt does not call CRYPT_SALT_OK), matches no password. The comparison of the two
// hashes takes the same time wherever they differ.
bool passwordMatchesHash(const Secret& password, const std::string& passwordHash);
