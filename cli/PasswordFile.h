#pragma once

#include <string>
#include <vector>

#include "Secret.h"

// Reads the passwords of an unattended run from the file at path: one
// password per line, exactly the bytes before its line end (LF, or CR LF),
// empty lines skipped. The file must be a regular file owned by the user
// that neither group nor others have any permission on, as a private key
// must be, and hold at most 1 MiB (checked before it is read, and again as
// it is read); the bytes read pass through no buffer that is not wiped. Raises
// RefusedFile naming path when the file cannot be opened or read or fails
// those conditions, std::bad_alloc when no memory is left.
std::vector<Secret> readPasswordFile(const std::string& path);
