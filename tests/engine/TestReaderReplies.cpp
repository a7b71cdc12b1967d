#include <sys/socket.h>

#include <QtTest>
#include <algorithm>
#include <cstdlib>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Exceptions.h"
#include "LargestBlock.h"
#include "ReaderAwareTestMain.h"
#include "TField.h"
#include "TTable.h"
#include "TableFixture.h"
#include "datalayer/EngineSession.h"
#include "ground/EngineErrors.h"
#include "ground/Failure.h"
#include "ground/FileStamp.h"
#include "ground/Frames.h"
#include "ground/ReaderLimits.h"
#include "ground/ReaderProtocol.h"
#include "ground/ReaderTransport.h"
#include "ground/UniqueFd.h"
#include "reader/StoredRow.h"

namespace {

constexpr int kRecords = 5;
constexpr int kRecordsPerBatch = 2;
// The answers come in the order asked: the definitions, the first batch,
// the two batches asked ahead of it, the one asked ahead as the second
// arrives (let go when the third ends the table), then the count.
constexpr int kCountAnswer = 5;

// The fixture's table as an honest reader hands it over: its records read
// from the file with SQLite and written by the reader's own writers, two to
// a batch.
class HonestReplies {
public:
    HonestReplies(TableFixture& fixture, const std::string& fileName) {
        defs_.Add("N", ftInteger);
        defs_.Add("T", ftString, 20);
        {
            FixtureConnection db = fixture.openWritable(fileName);
            sqlite3_stmt* stmt = nullptr;
            if (sqlite3_prepare_v2(db.get(), "SELECT N, T FROM numbers ORDER BY N", -1, &stmt,
                                   nullptr) != SQLITE_OK)
                qFatal("cannot read the fixture's table");
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                WireEncoder out;
                out.u8(kRecordMark);
                writeStoredRow(out, stmt, defs_);
                records_.push_back(out.take());
            }
            sqlite3_finalize(stmt);
        }
        stamp_ = *stampAtPath(fixture.dataFolder() + "/" + fileName);
    }

    const FileStamp& stamp() const noexcept { return stamp_; }
    // The record at index (from 0), headed by its mark.
    const std::string& record(int index) const { return records_.at(std::size_t(index)); }

    // The replies to a request of kind, numbered sequence, in the reader's order.
    std::vector<std::string> answer(ReaderRequest kind, std::uint32_t sequence) {
        switch (kind) {
            case ReaderRequest::Describe:
                return {described(sequence)};
            case ReaderRequest::Select:
                nextBatch_ = 0;
                return {selected(sequence)};
            case ReaderRequest::Count:
                return {count(sequence)};
            case ReaderRequest::Rows:
                return {header(ReaderReply::Rows, sequence) + batch(nextBatch_++)};
            default:
                return {};
        }
    }

    static std::string header(ReaderReply kind, std::uint32_t sequence, bool ok = true) {
        WireEncoder out;
        writeReplyHeader(out, kind, sequence, ok);
        return out.take();
    }

private:
    std::string described(std::uint32_t sequence) const {
        WireEncoder out;
        writeReplyHeader(out, ReaderReply::Described, sequence, true);
        writeDefinitions(out, defs_);
        return out.take();
    }
    std::string selected(std::uint32_t sequence) {
        WireEncoder out;
        writeReplyHeader(out, ReaderReply::Selected, sequence, true);
        writeDefinitions(out, defs_);
        return out.take() + batch(nextBatch_++);
    }
    std::string count(std::uint32_t sequence) const {
        WireEncoder out;
        writeReplyHeader(out, ReaderReply::Count, sequence, true);
        out.i64(kRecords);
        return out.take();
    }
    std::string batch(int index) const {
        const int first = index * kRecordsPerBatch;
        const int end = std::min(first + kRecordsPerBatch, kRecords);
        std::string bytes(1, char(end < kRecords ? BatchEnd::More : BatchEnd::Done));
        for (int i = first; i < end; ++i) bytes += record(i);
        return bytes + char(kBatchEndMark);
    }

    TFieldDefs defs_;
    std::vector<std::string> records_;
    FileStamp stamp_;
    int nextBatch_ = 0;
};

// The honest replies to one request of the program.
struct Answer {
    std::uint32_t sequence;
    std::vector<std::string> replies;
};

// What goes onto the link, in pieces written one after the other; an empty
// piece last ends the reader there, answering nothing asked before or after.
using LinkBytes = std::vector<std::string>;
// Makes what a spoiled reader sends in place of an honest answer.
using Spoiler = std::function<LinkBytes(const Answer& honest, const HonestReplies& table)>;

// A reader that answers as an honest one, but one answer spoiled, over a
// real socket read by the program's own framing. The program reads it
// alone: once the program waits on an empty socket and nothing more is
// coming, the reader ends, as a reader with nothing to say would.
class SpoiledReader final : public ReaderTransport {
public:
    SpoiledReader(HonestReplies& table, int spoiledAnswer, Spoiler spoil)
        : table_(table), spoiledAnswer_(spoiledAnswer), spoil_(std::move(spoil)) {
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) qFatal("no socket");
        programEnd_ = UniqueFd(ends[0]);
        readerEnd_ = UniqueFd(ends[1]);
        frames_.emplace(programEnd_.get());
    }

    bool send(const std::string& request, std::span<const int> /*descriptors*/) override {
        if (ended_) return false;
        if (silent_) return true;
        WireDecoder in(request);
        const auto kind = static_cast<ReaderRequest>(in.u8());
        const std::uint32_t sequence = in.u32();
        if (kind == ReaderRequest::Close || kind == ReaderRequest::Forget) return true;
        const Answer honest{sequence, table_.answer(kind, sequence)};
        if (answered_++ == spoiledAnswer_) {
            LinkBytes spoiled = spoil_(honest, table_);
            silent_ = !spoiled.empty() && spoiled.back().empty();
            if (silent_) spoiled.pop_back();
            for (std::string& piece : spoiled) pending_.push_back(std::move(piece));
        } else {
            for (const std::string& reply : honest.replies) pending_.push_back(frame(reply));
        }
        return true;
    }

    FrameWait receive(std::string& reply, const std::function<bool()>& /*stopWanted*/,
                      std::uint64_t maxSize) override {
        return frames_->next(
            reply, [this] { return feed(); }, maxSize);
    }

    // The frame of payload on the link: its length, then its bytes.
    static std::string frame(const std::string& payload) {
        return lengthOf(payload.size()) + payload;
    }
    static std::string lengthOf(std::uint64_t size) {
        WireEncoder out;
        out.u64(size);
        return out.take();
    }

private:
    // The socket is empty: writes as much of what is pending as it takes,
    // or ends the reader when nothing is. Never asks for a stop.
    bool feed() {
        if (pending_.empty()) {
            shutdown(readerEnd_.get(), SHUT_WR);
            ended_ = true;
        }
        while (!pending_.empty()) {
            const std::string& piece = pending_.front();
            const ssize_t sent = ::send(readerEnd_.get(), piece.data() + written_,
                                        piece.size() - written_, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (sent <= 0) break;
            written_ += std::size_t(sent);
            if (written_ == piece.size()) {
                pending_.pop_front();
                written_ = 0;
            }
        }
        return false;
    }

    HonestReplies& table_;
    int spoiledAnswer_;
    Spoiler spoil_;
    int answered_ = 0;
    UniqueFd programEnd_;
    UniqueFd readerEnd_;
    std::optional<FrameReceiver> frames_;
    std::deque<std::string> pending_;
    std::size_t written_ = 0;
    bool ended_ = false;
    // The spoiled answer was the reader's last.
    bool silent_ = false;
};

// Every record of the table through the export's calls, then its count;
// or the error that ended the reading, with its engine code.
QByteArray walk(EngineSession& session) {
    auto table = session.CreateTable();
    table->SetDatabaseName("UserData");
    table->SetTableName("numbers.db");
    QByteArray text;
    try {
        table->UpdateFieldDefs();
        table->SetActive(true);
        for (; !table->Eof(); table->Next())
            text += QByteArray::number(table->Fields(0).AsInteger()) + "," +
                    QByteArray::fromStdString(std::string(table->Fields(1).AsBytes())) + "\n";
        // Asked last, the count is the last answer: a spoiled batch is met
        // while the records are read.
        text += QByteArray::number(table->RecordCount()) + " records\n";
        table->SetActive(false);
    } catch (const EDBEngineError& error) {
        text += "$" + QByteArray::number(error.ErrorCode(), 16).rightJustified(4, '0') + " " +
                QByteArray::fromStdString(error.Message());
    } catch (const EDatabaseError& error) {
        text += QByteArray::fromStdString(error.Message());
    }
    return text;
}

// The first records lines of the table as walk gives them.
QByteArray firstRecords(int records) {
    QByteArray text;
    for (int i = 1; i <= records; ++i)
        text += QByteArray::number(i) + ",record " + QByteArray::number(i) + "\n";
    return text;
}

const QByteArray kDamaged =
    "$0403 Table file is damaged.\ndatabase disk image is malformed\nFile: <file>";

LinkBytes framed(const std::vector<std::string>& replies) {
    std::string bytes;
    for (const std::string& reply : replies) bytes += SpoiledReader::frame(reply);
    return {bytes};
}

// The honest answer with its reply at index replaced by payload.
LinkBytes replacing(const Answer& honest, std::size_t index, const std::string& payload) {
    std::vector<std::string> replies = honest.replies;
    replies.at(index) = payload;
    return framed(replies);
}

// A spoiler that replaces the reply at index by what make gives of it.
Spoiler replace(std::size_t index,
                std::function<std::string(const std::string& reply, const Answer& honest,
                                          const HonestReplies& table)>
                    make) {
    return [index, make](const Answer& honest, const HonestReplies& table) {
        return replacing(honest, index, make(honest.replies.at(index), honest, table));
    };
}

// A spoiler that cuts the reply at index to its first keep bytes, or to all
// but -keep of them when keep is negative.
Spoiler cutTo(std::size_t index, int keep) {
    return replace(index, [keep](const std::string& reply, const Answer&, const HonestReplies&) {
        return reply.substr(0, keep >= 0 ? std::size_t(keep) : reply.size() - std::size_t(-keep));
    });
}

// A spoiler that writes over the byte at offset of the reply at index.
Spoiler overwrite(std::size_t index, std::size_t offset, std::string bytes) {
    return replace(index,
                   [offset, bytes](const std::string& reply, const Answer&, const HonestReplies&) {
                       std::string spoiled = reply;
                       spoiled.replace(offset, bytes.size(), bytes);
                       return spoiled;
                   });
}

// A spoiler that sends bytes, whatever the honest answer.
Spoiler sending(LinkBytes bytes) {
    return [bytes](const Answer&, const HonestReplies&) { return bytes; };
}

// A Described reply of integer fields named names. Written field by field:
// TFieldDefs would make the names unique, and takes long to add many.
std::string describedWith(const Answer& honest, const std::vector<std::string>& names) {
    WireEncoder out;
    writeReplyHeader(out, ReaderReply::Described, honest.sequence, true);
    out.u32(static_cast<std::uint32_t>(names.size()));
    for (const std::string& name : names) {
        out.bytes(name);
        out.u8(ftInteger);
        out.i64(0);
        out.i64(0);
    }
    return out.take();
}

// The failure error would be sent as.
std::string failureBytes(const std::exception_ptr& error) {
    WireEncoder out;
    writeFailure(out, failureOf(error, ""));
    return out.take();
}

// A Rows reply: record 3 (the first of its batch), then how the batch ends.
std::string thirdRecordThen(const Answer& honest, const HonestReplies& table, BatchEnd end,
                            const std::string& after) {
    return HonestReplies::header(ReaderReply::Rows, honest.sequence) + char(end) + table.record(2) +
           after;
}

}  // namespace

Q_DECLARE_METATYPE(Spoiler)

// What the program makes of replies an honest table reader never sends: a
// reader that a crafted file took over may send anything. Each case spoils
// one answer of a reader otherwise honest: the table ends in an engine
// error (damaged, unless the reader's own failure is believable), after the
// records that came before the fault, without a crash or a hang, and no
// block of memory larger than the reply limit is asked for.
class TestReaderReplies : public QObject {
    Q_OBJECT
private slots:
    void aSpoiledAnswerEndsTheTableInAnEngineError_data();
    void aSpoiledAnswerEndsTheTableInAnEngineError();
};

void TestReaderReplies::aSpoiledAnswerEndsTheTableInAnEngineError_data() {
    // Answer 0 answers the definitions (Described), answer 1 the opening
    // (Selected: records 1 and 2, more to come). Answer 2 is the next batch
    // (records 3 and 4), answer 3 the last (record 5), answer 4 the Count.
    QTest::addColumn<int>("answer");
    QTest::addColumn<Spoiler>("spoil");
    QTest::addColumn<QByteArray>("expected");
    const Spoiler asIs = [](const Answer& honest, const HonestReplies&) {
        return framed(honest.replies);
    };
    const QByteArray everyRecord = firstRecords(kRecords) + "5 records\n";
    QTest::newRow("an honest reader gives every record") << 0 << asIs << everyRecord;

    // Replies cut short, whole frames all the same.
    QTest::newRow("a reply shorter than its header")
        << 2 << cutTo(0, kReplyHeaderSize - 1) << firstRecords(2) + kDamaged;
    QTest::newRow("a description cut short") << 0 << cutTo(0, kReplyHeaderSize + 20) << kDamaged;
    QTest::newRow("definitions cut short") << 1 << cutTo(0, kReplyHeaderSize + 6) << kDamaged;
    QTest::newRow("a first batch cut inside its first record")
        << 1
        << replace(0,
                   [](const std::string& reply, const Answer&, const HonestReplies& table) {
                       const std::size_t firstRecord =
                           reply.size() - 2 * table.record(0).size() - 1;
                       return reply.substr(0, firstRecord + 4);
                   })
        << kDamaged;
    QTest::newRow("a batch cut inside its second record")
        << 2 << cutTo(0, -3) << firstRecords(3) + kDamaged;
    QTest::newRow("a count cut short")
        << kCountAnswer << cutTo(0, kReplyHeaderSize + 4) << firstRecords(kRecords) + kDamaged;

    // Replies that answer no request waited for.
    QTest::newRow("a reply of another kind")
        << 2 << overwrite(0, 0, {char(ReaderReply::Count)}) << firstRecords(2) + kDamaged;
    QTest::newRow("a reply of no kind at all")
        << 2 << overwrite(0, 0, {char(0x7f)}) << firstRecords(2) + kDamaged;
    QTest::newRow("a reply to a request not made yet")
        << 2
        << replace(0,
                   [](const std::string& reply, const Answer& honest, const HonestReplies&) {
                       return HonestReplies::header(ReaderReply::Rows, honest.sequence + 1) +
                              reply.substr(kReplyHeaderSize);
                   })
        << firstRecords(2) + kDamaged;
    QTest::newRow("a reply to a request answered before")
        << 2
        << replace(0,
                   [](const std::string& reply, const Answer& honest, const HonestReplies&) {
                       return HonestReplies::header(ReaderReply::Rows, honest.sequence - 1) +
                              reply.substr(kReplyHeaderSize);
                   })
        << firstRecords(2) + kDamaged;
    // Its request answered, a reply given again is let go: it is not kept.
    QTest::newRow("a reply given again after the program took it")
        << 2 << Spoiler([](const Answer& honest, const HonestReplies&) {
               return framed({honest.replies[0], honest.replies[0]});
           })
        << everyRecord;

    // Bytes that are no reply.
    QTest::newRow("bytes that are no frame at all")
        << 2 << sending({"this is not a frame"}) << firstRecords(2) + kDamaged;
    QTest::newRow("junk after a reply's header")
        << 1
        << replace(0,
                   [](const std::string& reply, const Answer&, const HonestReplies&) {
                       return reply.substr(0, kReplyHeaderSize) + std::string(40, '\xff');
                   })
        << kDamaged;

    // Failures.
    QTest::newRow("a failure with an error code the engine does not have")
        << 0
        << replace(0,
                   [](const std::string&, const Answer& honest, const HonestReplies&) {
                       return HonestReplies::header(ReaderReply::Described, honest.sequence,
                                                    false) +
                              failureBytes(
                                  std::make_exception_ptr(EDBEngineError(0x0999, "Not ours.")));
                   })
        << kDamaged;
    QTest::newRow("a failure cut short after its first byte")
        << 2
        << replace(0,
                   [](const std::string&, const Answer& honest, const HonestReplies& table) {
                       return thirdRecordThen(honest, table, BatchEnd::Failed,
                                              std::string{char(kBatchEndMark), '\x05'});
                   })
        << firstRecords(3) + kDamaged;
    QTest::newRow("a failure carrying more entries than any error has")
        << 1
        << replace(0,
                   [](const std::string&, const Answer& honest, const HonestReplies&) {
                       const std::vector<DBErrorEntry> entries(100000, textEntry(""));
                       return HonestReplies::header(ReaderReply::Selected, honest.sequence, false) +
                              failureBytes(std::make_exception_ptr(
                                  EDBEngineError(int(EngineErrorCode::TableUnreadable),
                                                 "Cannot read the table.", entries)));
                   })
        << kDamaged;
    QTest::newRow("a record the reader failed on ends the table after the records before it")
        << 2
        << replace(0,
                   [](const std::string&, const Answer& honest, const HonestReplies& table) {
                       return thirdRecordThen(
                           honest, table, BatchEnd::Failed,
                           char(kBatchEndMark) +
                               failureBytes(std::make_exception_ptr(EDBEngineError(
                                   int(EngineErrorCode::ValueUnreadable),
                                   engineErrorText(EngineErrorCode::ValueUnreadable),
                                   {textEntry("out of memory"), contextEntry("Field", "T")}))));
                   })
        << firstRecords(3) + "$0603 Stored value could not be read.\nout of memory\nField: T";

    // Definitions no table file has.
    QTest::newRow("a definition of a type that is no field type")
        << 0
        << replace(0,
                   [](const std::string&, const Answer& honest, const HonestReplies&) {
                       TFieldDefs defs;
                       defs.Add("N", static_cast<TFieldType>(200));
                       WireEncoder out;
                       writeReplyHeader(out, ReaderReply::Described, honest.sequence, true);
                       writeDefinitions(out, defs);
                       return out.take();
                   })
        << kDamaged;
    QTest::newRow("two definitions of one name")
        << 0
        << replace(0,
                   [](const std::string&, const Answer& honest, const HonestReplies&) {
                       return describedWith(honest, {"N", "n"});
                   })
        << kDamaged;
    QTest::newRow("more definitions than a table can have columns")
        << 0
        << replace(0,
                   [](const std::string&, const Answer& honest, const HonestReplies&) {
                       std::vector<std::string> names;
                       for (int i = 0; i < 40000; ++i) names.push_back("c" + std::to_string(i));
                       return describedWith(honest, names);
                   })
        << kDamaged;

    // Batches and records no reader writes.
    QTest::newRow("a batch ending neither done, nor with more to come, nor failed")
        << 2 << overwrite(0, kReplyHeaderSize, {'\x03'}) << firstRecords(2) + kDamaged;
    QTest::newRow("a mark after a record that is neither a record's nor the batch's end")
        << 2
        << replace(0,
                   [](const std::string&, const Answer& honest, const HonestReplies& table) {
                       return thirdRecordThen(honest, table, BatchEnd::More,
                                              '\x07' + table.record(3) + char(kBatchEndMark));
                   })
        << firstRecords(3) + kDamaged;
    QTest::newRow("a value of a storage class SQLite does not have")
        << 2
        << replace(0,
                   [](const std::string&, const Answer& honest, const HonestReplies& table) {
                       std::string record = table.record(3);
                       record[1] = '\x09';
                       return thirdRecordThen(honest, table, BatchEnd::More,
                                              record + char(kBatchEndMark));
                   })
        << firstRecords(3) + kDamaged;
    QTest::newRow("a text longer than its reply")
        << 2
        << replace(0,
                   [](const std::string&, const Answer& honest, const HonestReplies& table) {
                       WireEncoder out;
                       out.u8(kRecordMark);
                       out.u8(SQLITE_INTEGER);
                       out.i64(4);
                       out.u8(SQLITE_TEXT);
                       out.u8(1);
                       out.u64(std::uint64_t{1} << 40);
                       return thirdRecordThen(honest, table, BatchEnd::More,
                                              out.take() + "record 4" + char(kBatchEndMark));
                   })
        << firstRecords(3) + kDamaged;
    QTest::newRow("a negative count")
        << kCountAnswer
        << replace(0,
                   [](const std::string&, const Answer& honest, const HonestReplies&) {
                       WireEncoder out;
                       writeReplyHeader(out, ReaderReply::Count, honest.sequence, true);
                       out.i64(-1);
                       return out.take();
                   })
        << firstRecords(kRecords) + kDamaged;

    // Frames too large, and a reader that ends.
    QTest::newRow("a reply one byte larger than the reply limit, all of it sent")
        << 2 << Spoiler([](const Answer&, const HonestReplies& table) {
               const std::uint64_t size = ReaderLimits::largestReplyAbout(table.stamp().size) + 1;
               LinkBytes pieces{SpoiledReader::lengthOf(size)};
               constexpr std::size_t kPiece = std::size_t{1} << 20;
               for (std::uint64_t left = size; left > 0;
                    left -= std::min<std::uint64_t>(left, kPiece))
                   pieces.emplace_back(std::min<std::uint64_t>(left, kPiece), '\0');
               return pieces;
           })
        << firstRecords(2) + kDamaged;
    QTest::newRow("a frame announcing the largest length there is")
        << 2 << sending({std::string(8, '\xff')}) << firstRecords(2) + kDamaged;
    QTest::newRow("the reader ending before it answers") << 0 << sending({}) << kDamaged;
    QTest::newRow("the reader ending partway through a frame")
        << 2 << Spoiler([](const Answer& honest, const HonestReplies&) {
               const std::string whole = SpoiledReader::frame(honest.replies[0]);
               return LinkBytes{whole.substr(0, whole.size() / 2), ""};
           })
        << firstRecords(2) + kDamaged;
    QTest::newRow("the reader ending in the middle of the table")
        << 3 << sending({}) << firstRecords(4) + kDamaged;
}

void TestReaderReplies::aSpoiledAnswerEndsTheTableInAnEngineError() {
    QFETCH(int, answer);
    QFETCH(Spoiler, spoil);
    QFETCH(QByteArray, expected);
    TableFixture fixture;
    std::vector<std::vector<FixtureValue>> rows;
    for (int i = 1; i <= kRecords; ++i)
        rows.push_back({std::int64_t{i}, "record " + std::to_string(i)});
    fixture.addTable("numbers.db", {{"N", "INTEGER"}, {"T", "VARCHAR(20)"}}, rows);
    HonestReplies table(fixture, "numbers.db");

    EngineSession session(fixture.configPath(), [&]() -> std::unique_ptr<ReaderTransport> {
        return std::make_unique<SpoiledReader>(table, answer, spoil);
    });
    forgetLargestBlock();
    const QByteArray text = walk(session);
    const std::size_t largest = largestBlockSoFar();
    QCOMPARE(text, expected.replace(
                       "<file>", QByteArray::fromStdString(fixture.dataFolder() + "/numbers.db")));
    QVERIFY2(largest <= ReaderLimits::largestReplyAbout(table.stamp().size),
             qPrintable(QString("a block of %1 bytes").arg(largest)));
}

READER_AWARE_TEST_MAIN(TestReaderReplies)
#include "TestReaderReplies.moc"
