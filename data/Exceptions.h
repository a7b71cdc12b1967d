#pragma once

#include <exception>
#include <string>
#include <vector>

// Base of every error the program raises or lets through. The message is the
// text the user sees, byte for byte.
class Exception : public std::exception {
public:
    explicit Exception(std::string message) : message_(std::move(message)) {}
    const std::string& Message() const noexcept { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// An error of the data layer itself (not of the engine behind it).
class EDatabaseError : public Exception {
public:
    using Exception::Exception;
};

// One entry the engine records for an error: its text and the object it
// concerns ("Table: /path/orders.db"). An entry that carries a native error
// number besides the engine's code contributes its context only.
struct DBErrorEntry {
    std::string text;
    std::string context;
    bool hasNativeError = false;
};

// An error reported by the table engine. The message is formed once, from
// the engine's text for the code and the further entries (see FormatMessage).
class EDBEngineError : public EDatabaseError {
public:
    EDBEngineError(int errorCode, const std::string& codeText,
                   std::vector<DBErrorEntry> entries = {});

    int ErrorCode() const noexcept { return errorCode_; }
    const std::vector<DBErrorEntry>& Entries() const noexcept { return entries_; }

    // The engine's text for the code, then each entry's text (unless it has a
    // native error number) and context; every distinct non-empty text once,
    // in that order, joined by "\n". With no text at all: "Engine error $XXXX"
    // (at least four upper-case hexadecimal digits).
    static std::string FormatMessage(int errorCode, const std::string& codeText,
                                     const std::vector<DBErrorEntry>& entries);

private:
    int errorCode_;
    std::vector<DBErrorEntry> entries_;
};

// A failure of the file layer. The code and message are chosen where the
// operating system's error is translated (export/), never here. The errno
// behind it (0 when there is none) and the path of the file or folder
// concerned (empty when not known) are not part of the message: the window
// shows the message alone, vorn-export adds them after it.
class EInOutError : public Exception {
public:
    EInOutError(int errorCode, std::string message, int systemError = 0, std::string path = {})
        : Exception(std::move(message)),
          errorCode_(errorCode),
          systemError_(systemError),
          path_(std::move(path)) {}
    int ErrorCode() const noexcept { return errorCode_; }
    int SystemError() const noexcept { return systemError_; }
    const std::string& Path() const noexcept { return path_; }

private:
    int errorCode_;
    int systemError_;
    std::string path_;
};

// A value that does not fit the form it has to be written in.
class EOverflow : public Exception {
public:
    using Exception::Exception;
};
