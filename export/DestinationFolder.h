#pragma once

#include <string>

// The destination folder made from the path the folder browser returned: the
// path with "/" appended unless it already ends in "/" (so "/" stays "/").
std::string destinationFolder(const std::string& chosenPath);
