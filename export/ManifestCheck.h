#pragma once

#include <string>
#include <vector>

// Checks the files of a folder against the manifest written with them
// (ManifestFile.h), reading no table: each file the manifest lists must be
// there with its recorded size, SHA-256 and record count (a csv file's
// counted as the csv form writes them), and every "*.txt" in the folder must
// be listed ("*.csv" when the manifest lists csv files). manifestPath names
// the manifest; folder the folder its files are in. Gives one line per difference, without a line
// break: "NAME: missing", "NAME: not in the manifest", or "NAME: " and what
// differs ("N bytes, the manifest says M", "N records, the manifest says M",
// "SHA-256 differs", "cannot be read: REASON", "not a regular file" for a
// FIFO or a device, never read nor waited on; "stale" for a file an update
// kept after its table failed), joined by "; "; first the
// manifest's files in its order, then the others by name; names escaped as in
// the manifest. Empty when all match. Raises EInOutError naming the path when
// the manifest or the folder cannot be read, Exception when a line of the
// manifest is not one this program writes.
std::vector<std::string> checkAgainstManifest(const std::string& manifestPath,
                                              const std::string& folder);
