/*
 * Checks three parts of the data layer that need no table file: the message an EDBEngineError puts
 * together, the names TFieldDefs gives to repeated fields, and whether a Secret wipes memory
 * before giving it back. The first and last are driven by rows: the function ending in _data fills
 * the columns and QFETCH reads them by name, so names and types must agree on both sides. The
 * Secret test reads its verdict from the counters of WipeCheckingResource, at first while the
 * secrets still live and again once they are gone.
 */
#include <QtTest>
#include <optional>

#include "Exceptions.h"
#include "Secret.h"
#include "TFieldDefs.h"
#include "WipeCheckingResource.h"

class TestDataLayer : public QObject {
    Q_OBJECT
private slots:
    void engineErrorMessage_data();
    void engineErrorMessage();
    void repeatedFieldNamesGetSuffixes();
    void secretWipesTheBlockItLetsGo_data();
    void secretWipesTheBlockItLetsGo();
};

void TestDataLayer::engineErrorMessage_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("codeText");
    QTest::addColumn<bool>("withEntries");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no text at all gives the code in four hex digits")
        << 0x2b04 << "" << false << "Engine error $2B04";
    QTest::newRow("small codes are padded") << 0x1a << "" << false << "Engine error $001A";
    QTest::newRow("the code's text alone")
        << 0x2b04 << "Table does not exist." << false << "Table does not exist.";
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
        // The first entry repeats the code's text, so only its context is new. The second is
        // flagged true and its text stays out of the message. The third has a context alone, which
        // does appear, and the fourth repeats the first and adds nothing: three lines in all.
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
    // Names are compared without regard to case, but each keeps its own spelling. "NAME" finds
    // both "Name" and "name_1" taken and so becomes "NAME_2"; "Name_1" collides with the generated
    // "name_1" and becomes "Name_1_1".
    QCOMPARE(defs.Count(), 4);
    QCOMPARE(defs[0].Name, std::string("Name"));
    QCOMPARE(defs[1].Name, std::string("name_1"));
    QCOMPARE(defs[2].Name, std::string("NAME_2"));
    QCOMPARE(defs[3].Name, std::string("Name_1_1"));
    QCOMPARE(defs[3].Position, 3);
    QCOMPARE(defs[1].DataType, ftInteger);
}

void TestDataLayer::secretWipesTheBlockItLetsGo_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QByteArray>("held");  // what the secret holds afterwards
    QTest::newRow("destroyed") << "destroy" << QByteArray();
    QTest::newRow("cleared") << "clear" << QByteArray();
    QTest::newRow("given a longer text") << "assign longer" << QByteArray("a longer secret");
    QTest::newRow("given a shorter text") << "assign shorter" << QByteArray("s");
    QTest::newRow("given its own bytes") << "assign itself" << QByteArray("open sesame");
    QTest::newRow("given another's block by a move") << "move onto" << QByteArray("other");
}

void TestDataLayer::secretWipesTheBlockItLetsGo() {
    QFETCH(QString, action);
    QFETCH(QByteArray, held);
    // Declared outside the inner block, so that it is still there to count when both secrets are
    // destroyed.
    WipeCheckingResource resource;
    {
        std::optional<Secret> secret(std::in_place, "open sesame");
        Secret other("other");
        const char* otherBlock = other.data();
        if (action == "destroy") secret.reset();
        if (action == "clear") secret->clear();
        if (action == "assign longer") secret->assign("a longer secret");
        if (action == "assign shorter") secret->assign("s");
        if (action == "assign itself") secret->assign(*secret);
        if (action == "move onto") {
            *secret = std::move(other);
            QCOMPARE(secret->data(), otherBlock);  // handed over, not copied
            QVERIFY(other.empty());
        }
        // Whatever the action, just the first block of secret has gone by now. The block of other
        // is still held, by other itself or, after the move, by secret.
        QCOMPARE(resource.released, 1);
        QCOMPARE(resource.releasedUnwiped, 0);
        // After reset there is no Secret to read, so an empty view stands for it.
        const std::string_view now = secret ? std::string_view(*secret) : std::string_view();
        QCOMPARE(QByteArray(now.data(), static_cast<qsizetype>(now.size())), held);
        if (secret) QCOMPARE(secret->c_str()[secret->size()], '\0');
    }
    QCOMPARE(resource.released, resource.allocated);
    QCOMPARE(resource.releasedUnwiped, 0);
}

QTEST_GUILESS_MAIN(TestDataLayer)
#include "TestDataLayer.moc"
