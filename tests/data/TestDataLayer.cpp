#include <QtTest>

#include "Exceptions.h"
#include "TFieldDefs.h"

class TestDataLayer : public QObject {
    Q_OBJECT
private slots:
    void engineErrorMessage_data();
    void engineErrorMessage();
    void repeatedFieldNamesGetSuffixes();
};

void TestDataLayer::engineErrorMessage_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("codeText");
    QTest::addColumn<bool>("withEntries");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no text at all gives the code in four hex digits")
        << 0x2b04 << "" << false << "Engine error $2B04";
    QTest::newRow("small codes are padded") << 0x1a << "" << false << "Engine error $001A";
    QTest::newRow("the code's text alone") << 0x2b04 << "Table does not exist." << false
                                           << "Table does not exist.";
    QTest::newRow("entries add text and context, each distinct text once")
        << 0x2b04 << "Table does not exist." << true
        << "Table does not exist.\nTable: /data/a.db\nnative detail kept out";
}

void TestDataLayer::engineErrorMessage() {
    QFETCH(int, code);
    QFETCH(QString, codeText);
    QFETCH(bool, withEntries);
    QFETCH(QString, expected);
    std::vector<DBErrorEntry> entries;
    if (withEntries) {
        entries = {{"Table does not exist.", "Table: /data/a.db", false},
                   {"native text left out", "", true},
                   {"", "native detail kept out", false},
                   {"Table does not exist.", "Table: /data/a.db", false}};
    }
    EDBEngineError error(code, codeText.toStdString(), entries);
    QCOMPARE(QString::fromStdString(error.Message()), expected);
    QCOMPARE(error.ErrorCode(), code);
}

void TestDataLayer::repeatedFieldNamesGetSuffixes() {
    TFieldDefs defs;
    defs.Add("Name", ftString, 20);
    defs.Add("name", ftInteger);
    defs.Add("NAME", ftMemo);
    defs.Add("Name_1", ftFloat);
    QCOMPARE(defs.Count(), 4);
    QCOMPARE(defs[0].Name, std::string("Name"));
    QCOMPARE(defs[1].Name, std::string("name_1"));
    QCOMPARE(defs[2].Name, std::string("NAME_2"));
    QCOMPARE(defs[3].Name, std::string("Name_1_1"));
    QCOMPARE(defs[3].Position, 3);
    QCOMPARE(defs[1].DataType, ftInteger);
}

QTEST_GUILESS_MAIN(TestDataLayer)
#include "TestDataLayer.moc"
