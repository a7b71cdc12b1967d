#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Secret.h"

// The table reader's side of the link: opens table files and reads their
// records with SQLite, as the program's requests ask, and answers each.
// This is where SQLite works on a table file's bytes; it runs in a process
// of its own (see TableReaderLink), so that whatever a crafted file makes
// SQLite do ends there.
class TableReaderService {
public:
    // Hands one reply to the program: false when it is gone.
    using ReplyTo = std::function<bool(std::string_view reply)>;

    TableReaderService();
    ~TableReaderService();
    TableReaderService(const TableReaderService&) = delete;
    TableReaderService& operator=(const TableReaderService&) = delete;

    // Handles one request, handing its replies (none, one or two) to reply in
    // order. False when the request is not one (the program is not a peer
    // to serve) or a reply could not be handed over. Raises std::bad_alloc
    // only.
    bool handle(std::string_view request, const ReplyTo& reply);

private:
    // What the reader holds for one of the program's tables.
    struct Slot;
    Slot& slot(std::uint32_t table);
    // Each request's work, giving its reply.
    std::string describe(Slot& slot, std::uint32_t sequence, const std::string& path,
                         const std::vector<Secret>& passwords);
    bool select(Slot& slot, std::uint32_t sequence, const std::string& path,
                const std::vector<Secret>& passwords, const ReplyTo& reply);
    std::string count(Slot& slot, std::uint32_t sequence, const std::string& path);
    std::string rows(std::uint32_t table, std::uint32_t sequence);

    std::map<std::uint32_t, std::unique_ptr<Slot>> slots_;
};
