// The program's side of the table reader, fed replies of mutated bytes: a
// session reads one table through a reader whose replies are the input, cut
// into frames at each "#frame#" and handed over in order, whatever the
// program asked. The table is walked to its end, every field's value text
// read, then walked again over the rowids of the extent the replies left
// give: each walk ends in the engine's or data layer's error or in the last
// record. Any other exception (a MalformedWire let through, an
// out_of_range), a crash, a hang or a block of memory larger than the reply
// limit is a fault.
#include <sanitizer/allocator_interface.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Exceptions.h"
#include "FormatSettings.h"
#include "TTable.h"
#include "ValueText.h"
#include "datalayer/EngineSession.h"
#include "ground/ReaderLimits.h"
#include "ground/ReaderProtocol.h"
#include "ground/ReaderTransport.h"

namespace {

constexpr std::string_view kFrameSeparator = "#frame#";

// While the table is walked, the reply limit of its file (an empty one);
// else 0.
std::uint64_t largestBlockAllowed = 0;

void checkBlock(const volatile void* /*block*/, std::size_t size) {
    if (largestBlockAllowed != 0 && size > largestBlockAllowed) {
        std::fprintf(stderr, "a block of %zu bytes, more than the reply limit\n", size);
        std::abort();
    }
}

void ignoreRelease(const volatile void* /*block*/) {}

// A folder holding the alias's data folder with an empty table file t.db and
// its configuration, made once.
void makeAlias() {
    char root[] = "/tmp/vorn-fuzz-replies-XXXXXX";
    if (mkdtemp(root) == nullptr) std::abort();
    const std::string folder = std::string(root) + "/userdata";
    const std::string config = std::string(root) + "/aliases.ini";
    FILE* file = std::fopen(config.c_str(), "w");
    if (file == nullptr || mkdir(folder.c_str(), 0700) != 0) std::abort();
    std::fprintf(file, "[UserData]\nPATH=%s\n", folder.c_str());
    if (std::fclose(file) != 0) std::abort();
    FILE* table = std::fopen((folder + "/t.db").c_str(), "w");
    if (table == nullptr || std::fclose(table) != 0) std::abort();
    setenv("VORNDB_CONFIG", config.c_str(), 1);
}

// The reader's replies: frames handed over in order, whatever was asked;
// none left, the reader has ended.
class ScriptedReplies final : public ReaderTransport {
public:
    explicit ScriptedReplies(std::deque<std::string>& frames) : frames_(frames) {}

    bool send(const std::string& /*request*/, std::span<const int> /*descriptors*/) override {
        return !frames_.empty();
    }

    FrameWait receive(std::string& reply, const std::function<bool()>& /*stopWanted*/,
                      std::uint64_t maxSize) override {
        if (frames_.empty()) return FrameWait::Ended;
        reply = std::move(frames_.front());
        frames_.pop_front();
        return reply.size() > maxSize ? FrameWait::Ended : FrameWait::Frame;
    }

private:
    std::deque<std::string>& frames_;
};

std::deque<std::string> framesOf(std::string_view input) {
    std::deque<std::string> frames;
    for (;;) {
        const std::size_t end = input.find(kFrameSeparator);
        frames.emplace_back(input.substr(0, end));
        if (end == std::string_view::npos) return frames;
        input.remove_prefix(end + kFrameSeparator.size());
    }
}

void readRecords(TTable& table) {
    table.RecordCount();
    const ValueFormat format{FormatSettings{}};
    std::string scratch;
    for (; !table.Eof(); table.Next()) {
        for (int i = 0; i < table.FieldCount(); ++i) {
            try {
                valueText(table.Fields(i), format, scratch);
            } catch (const Exception&) {
                // A value not in its field's form ends the export; the walk
                // goes on to reach the rest of the replies.
            }
        }
    }
    table.SetActive(false);
}

std::unique_ptr<TTable> tableOf(TSession& session) {
    std::unique_ptr<TTable> table = session.CreateTable();
    table->SetDatabaseName("UserData");
    table->SetTableName("t.db");
    return table;
}

void walk(TSession& session) {
    std::unique_ptr<TTable> table = tableOf(session);
    table->UpdateFieldDefs();
    table->SetActive(true);
    readRecords(*table);
}

// The replies left: the table's rowid extent, then its records over it.
void walkRange(TSession& session) {
    std::unique_ptr<TTable> table = tableOf(session);
    const std::optional<RowidExtent> extent = table->RowidExtentOf();
    if (!extent) return;
    table->OpenRange({extent->first, extent->last, extent->state, 1});
    readRecords(*table);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    makeAlias();
    __sanitizer_install_malloc_and_free_hooks(checkBlock, ignoreRelease);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::deque<std::string> frames =
        framesOf(std::string_view(reinterpret_cast<const char*>(data), size));
    EngineSession session(std::nullopt, [&frames]() -> std::unique_ptr<ReaderTransport> {
        return std::make_unique<ScriptedReplies>(frames);
    });
    largestBlockAllowed = ReaderLimits::largestReplyAbout(0);
    try {
        walk(session);
    } catch (const Exception&) {
    }
    try {
        walkRange(session);
    } catch (const Exception&) {
    }
    largestBlockAllowed = 0;
    return 0;
}
