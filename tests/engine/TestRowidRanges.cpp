/*
 * Checks reading a table in pieces by rowid: the test asks for the extent of the rowids, cuts it
 * into ranges, and reads each range as a table of its own. The extent also carries a state of the
 * file, which goes back in with each range, so a range cut before a change to the file is refused
 * afterwards. The helpers turn records and engine errors alike into text, so a test can compare a
 * whole reading at once. Each test fills its fixture's file before a session reads it.
 */
#include <QtTest>

#include "Exceptions.h"
#include "ReaderAwareTestMain.h"
#include "TField.h"
#include "TTable.h"
#include "TableFixture.h"
#include "TableText.h"
#include "datalayer/EngineSession.h"

namespace {

// The records of table's range, as readAll writes them, or the error that
// ended them after the records before.
QByteArray readRange(TTable& table, const RowidRange& range) {
    QByteArray text;
    try {
        // Opening stands inside the try, so a range refused at once gives its error as text, just
        // as a fault partway does.
        table.OpenRange(range);
        for (; !table.Eof(); table.Next()) text += recordLine(table);
        table.SetActive(false);
    } catch (const EDBEngineError& error) {
        // Closed here too, because callers pass the same table in again for another range.
        table.SetActive(false);
        text += "error:" + QByteArray::fromStdString(error.Message());
    }
    return text;
}

// The table comes back named but not open; the caller owns it and may ask its extent before
// opening any range.
std::unique_ptr<TTable> tableOf(EngineSession& session, const std::string& name) {
    auto table = session.CreateTable();
    table->SetDatabaseName("UserData");
    table->SetTableName(name);
    return table;
}

}  // namespace

// A range is given as first rowid, last rowid, state of the file, and the number its first record
// has in error messages. Both rowids belong to the range.
class TestRowidRanges : public QObject {
    Q_OBJECT

private slots:
    void extentIsGivenOnlyForRecordsInRowidOrder_data();
    void extentIsGivenOnlyForRecordsInRowidOrder();
    void rangesReadOnAfterEachOtherAsTheWholeTable();
    void aValueErrorNamesTheRecordFromTheRangesFirst();
    void aRangeOfAnotherStateOfTheFileIsRefused();
};

void TestRowidRanges::extentIsGivenOnlyForRecordsInRowidOrder_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("ordered");
    QTest::addColumn<qlonglong>("first");
    QTest::addColumn<qlonglong>("last");
    QTest::newRow("sparse and negative rowids")
        << "CREATE TABLE t (a TEXT); INSERT INTO t(rowid, a) VALUES (-7, 'x'), (3, 'y'), "
           "(9000000000, 'z');"
        << true << -7LL << 9000000000LL;
    // Inserted as 5 then 2, the extent still runs from 2 to 5: it follows the rowids, not the
    // order of insertion.
    QTest::newRow("an integer primary key is the rowid")
        << "CREATE TABLE t (id INTEGER PRIMARY KEY, a TEXT); INSERT INTO t VALUES (5, 'x'), "
           "(2, 'y');"
        << true << 2LL << 5LL;
    QTest::newRow("a column takes the name rowid")
        << "CREATE TABLE t (rowid TEXT, a TEXT); INSERT INTO t(_rowid_, rowid, a) VALUES (4, "
           "'q', 'x'), (8, 'p', 'y');"
        << true << 4LL << 8LL;
    // With rowid, _rowid_ and oid all taken by columns, SQL has no name left to reach the real
    // rowid by, so no extent is expected.
    QTest::newRow("columns take all three names")
        << "CREATE TABLE t (rowid TEXT, _rowid_ TEXT, oid TEXT); INSERT INTO t VALUES (1, 2, 3);"
        << false << 0LL << 0LL;
    QTest::newRow("without rowid")
        << "CREATE TABLE t (a TEXT PRIMARY KEY, b TEXT) WITHOUT ROWID; INSERT INTO t VALUES "
           "('x', 'y');"
        << false << 0LL << 0LL;
    QTest::newRow("no record") << "CREATE TABLE t (a TEXT);" << false << 0LL << 0LL;
}

void TestRowidRanges::extentIsGivenOnlyForRecordsInRowidOrder() {
    QFETCH(QString, sql);
    QFETCH(bool, ordered);
    TableFixture fixture;
    fixture.runSql("t.db", sql.toStdString());
    EngineSession session;
    const std::optional<RowidExtent> extent = tableOf(session, "t.db")->RowidExtentOf();
    QCOMPARE(extent.has_value(), ordered);
    // Without an extent there is nothing to dereference, and the zeros in those rows are never
    // compared.
    if (!ordered) return;
    QTEST(static_cast<qlonglong>(extent->first), "first");
    QTEST(static_cast<qlonglong>(extent->last), "last");
    QVERIFY(extent->fileBytes > 0);
}

void TestRowidRanges::rangesReadOnAfterEachOtherAsTheWholeTable() {
    TableFixture fixture;
    std::string sql = "CREATE TABLE t (a TEXT, b INTEGER); INSERT INTO t(rowid, a, b) VALUES ";
    // Rowids from far below zero to far above, gaps between.
    for (int i = 0; i < 3000; ++i)
        sql += (i > 0 ? ", (" : "(") + std::to_string((i - 1500) * 1000003LL) + ", 'r" +
               std::to_string(i) + "', " + std::to_string(i) + ")";
    fixture.runSql("t.db", sql + ";");
    EngineSession session;
    const QByteArray whole = readAll(session, "t.db");
    auto table = tableOf(session, "t.db");
    const RowidExtent extent = *table->RowidExtentOf();
    // Uneven ranges, one of them empty, read by one table after another
    // and by a second session's table.
    EngineSession other;
    auto second = tableOf(other, "t.db");
    // Each range runs from one past a cut to the next cut, so no rowid is read twice or missed.
    // With rowids at multiples of 1000003, the five ranges hold 1500, 0, 1, 700 and 799 records,
    // 3000 in all; the empty one is rowid -2 alone.
    const std::int64_t cuts[] = {extent.first - 1, -3, -2, 0, 1000003LL * 700, extent.last};
    QByteArray joined;
    for (std::size_t i = 0; i + 1 < std::size(cuts); ++i)
        joined += readRange(i % 2 == 0 ? *table : *second,
                            {cuts[i] + 1, cuts[i + 1], extent.state, 1});
    QCOMPARE(joined, whole);
    // A count asked over a range is the table's.
    table->OpenRange({extent.first, extent.first + 5, extent.state, 1});
    // The range holds one record, as the next rowid is 1000003 higher, so 3000 cannot have come
    // from counting the range.
    QCOMPARE(table->RecordCount(), 3000);
    table->SetActive(false);
}

void TestRowidRanges::aValueErrorNamesTheRecordFromTheRangesFirst() {
    TableFixture fixture;
    fixture.runSql("t.db",
                   "CREATE TABLE t (v DATETIME); INSERT INTO t(rowid, v) VALUES "
                   "(10, '2000-01-01 00:00'), (20, 'bad'), (30, '2000-01-03 00:00');");
    EngineSession session;
    auto table = tableOf(session, "t.db");
    const RowidExtent extent = *table->RowidExtentOf();
    // No record has rowid 15, so the range starts at rowid 20, the bad value. It is reported as
    // record 42, the number handed in, not as 2, its place in the table.
    table->OpenRange({15, 30, extent.state, 42});
    TDateParts date;
    TTimeParts time;
    try {
        table->Fields(0).GetDateTime(date, time);
        QFAIL("the value was read");
    } catch (const EDBEngineError& error) {
        QVERIFY2(error.Message().find("\nRecord: 42\nValue: bad") != std::string::npos,
                 error.Message().c_str());
    }
    table->SetActive(false);
}

void TestRowidRanges::aRangeOfAnotherStateOfTheFileIsRefused() {
    TableFixture fixture;
    fixture.runSql("t.db", "CREATE TABLE t (a TEXT); INSERT INTO t VALUES ('x'), ('y');");
    EngineSession session;
    auto table = tableOf(session, "t.db");
    const RowidExtent extent = *table->RowidExtentOf();
    QCOMPARE(readRange(*table, {extent.first, extent.first, extent.state, 1}), "x\n");
    // The reader lets go of the file when it takes the table's close, which
    // is not answered: a request answered after it has the file let go.
    QVERIFY(table->RowidExtentOf());
    fixture.runSql("t.db", "INSERT INTO t VALUES ('z');");
    // The range asks only for rowid 2, which the insert left alone, yet it is refused: the state
    // taken before the insert decides, not the records asked for. No record line comes before the
    // error.
    QCOMPARE(readRange(*table, {extent.first + 1, extent.last, extent.state, 2}),
             "error:Table file changed while it was read.\nFile: " +
                 QByteArray::fromStdString(fixture.dataFolder()) + "/t.db");
}

READER_AWARE_TEST_MAIN(TestRowidRanges)
#include "TestRowidRanges.moc"
