#pragma once

#include <string>

// The destination folder made from the path the folder browser returned: the
// path with "/" appended unless it already ends in "/" (so "/" stays "/").
std::string destinationFolder(const std::string& chosenPath);

// The folder a run writes into, opened once when the run starts. Every output
// file is then created relative to this one descriptor, so whatever later
// takes the folder's place under its path (a symbolic link to another folder,
// a new folder) receives nothing: the files go where the user pointed, or
// nowhere.
class DestinationFolder {
public:
    // Opens the folder at path, following symbolic links on the way: a link
    // the user picked is their choice and is resolved here, once. Never
    // raises; a folder that cannot be opened (gone, not a folder) is
    // remembered with its errno, for the first file created in it to report.
    explicit DestinationFolder(const std::string& path);
    ~DestinationFolder();
    DestinationFolder(const DestinationFolder&) = delete;
    DestinationFolder& operator=(const DestinationFolder&) = delete;

    // The path the folder was opened by, as given.
    const std::string& path() const noexcept { return path_; }
    // The folder's descriptor, only good for naming the folder in the *at()
    // calls (it cannot be read); -1 when the folder could not be opened.
    int descriptor() const noexcept { return fd_; }
    // The errno of the failed open, 0 when the folder is open.
    int openError() const noexcept { return openError_; }

private:
    std::string path_;
    int fd_ = -1;
    int openError_ = 0;
};
