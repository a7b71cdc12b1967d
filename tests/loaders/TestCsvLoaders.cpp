#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>

#include "TableFixture.h"

// vorn-export --format csv as the programs users load it into read it: each
// case is a table file of one column of a declared type, holding one awkward
// value and a null; the built program exports the alias with --null '\N',
// and the files are loaded into a throwaway PostgreSQL cluster (COPY ...
// (FORMAT csv, HEADER, NULL '\N') into a column of the source's type) and
// into the sqlite3 shell (.import --csv --skip 1, then an UPDATE for the
// null marker), each value read back and compared with the table file's.
// A value a tool cannot hold is named by its case, and the tool must refuse
// or change it: never a table left out unsaid.

namespace {

const QString kProgram = QStringLiteral(VORN_EXPORT_PATH);

struct Ran {
    int status = -1;
    QByteArray output;
    QByteArray errors;
};

Ran run(const QString& program, const QStringList& arguments, const QString& folder = {}) {
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    if (!folder.isEmpty()) process.setWorkingDirectory(folder);
    process.start(program, arguments);
    process.waitForFinished(-1);
    Ran ran;
    if (process.error() == QProcess::FailedToStart) ran.errors = "cannot start " + program.toUtf8();
    if (process.exitStatus() == QProcess::NormalExit) ran.status = process.exitCode();
    ran.output = process.readAllStandardOutput();
    ran.errors += process.readAllStandardError();
    return ran;
}

QByteArray hex(const std::string& bytes) {
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())).toHex();
}

// One value kind: the column as declared in the table file, the value stored,
// the PostgreSQL type it is loaded into, and what each tool gives back.
struct LoadCase {
    const char* name;
    std::string declaredType;
    FixtureValue stored;
    const char* postgresType;
    // PostgreSQL's text of the value (a text or bytea value: its bytes);
    // unset when it is the stored text or bytes themselves.
    std::optional<std::string> postgres = std::nullopt;
    // Why PostgreSQL cannot hold the value (it refuses the file), if so.
    const char* postgresCannot = nullptr;
    // What the sqlite3 shell gives back (typeof:hex as sqliteValues reads
    // it), when not the stored value itself.
    std::optional<QByteArray> sqlite = std::nullopt;
    // Why the sqlite3 shell cannot hold the value (it changes it), if so.
    const char* sqliteCannot = nullptr;
    // The table file is made in UTF-16.
    bool utf16 = false;
};

QByteArray sqliteText(const std::string& text) {
    return "text:" + hex(text).toUpper();
}

const std::vector<LoadCase>& loadCases() {
    constexpr double largest = std::numeric_limits<double>::max();
    constexpr double infinity = std::numeric_limits<double>::infinity();
    static const std::vector<LoadCase> cases = {
        {"the largest 64-bit integer", "BIGINT", INT64_MAX, "bigint", "9223372036854775807"},
        {"the least 64-bit integer", "LARGEINT", INT64_MIN, "bigint", "-9223372036854775808"},
        {"a 16-bit integer", "SMALLINT", std::int64_t{-32768}, "smallint", "-32768"},
        {"an auto-increment", "AUTOINC", std::int64_t{7}, "integer", "7"},
        {"2^40 in an INTEGER column", "INTEGER", std::int64_t{1} << 40, "integer", std::nullopt,
         "PostgreSQL's integer holds 32 bits"},
        {"a boolean stored as 5", "BOOLEAN", std::int64_t{5}, "boolean", "1", nullptr,
         "integer:31"},
        {"a boolean false", "BOOLEAN", std::int64_t{0}, "boolean", "0"},
        {"a double that needs 17 digits", "DOUBLE", 0.1 + 0.2, "double precision",
         "0.30000000000000004"},
        {"one third", "FLOAT", 1.0 / 3, "double precision", "0.3333333333333333"},
        {"2^53 + 2", "REAL", 9007199254740994.0, "double precision", "9.007199254740994e+15"},
        {"the largest double", "DOUBLE", largest, "double precision", "1.7976931348623157e+308"},
        {"infinity", "FLOAT", infinity, "double precision", "Infinity", nullptr,
         sqliteText("Infinity"), "the sqlite3 shell reads Infinity as a text"},
        {"a whole number in a float column", "NUMBER", std::int64_t{3}, "double precision", "3"},
        {"a decimal with 10 places", "DECIMAL(20,10)", std::string("-12.0123456789"), "numeric",
         "-12.0123456789"},
        {"a decimal stored as a real", "NUMERIC(10,6)", 0.00015, "numeric", "0.00015"},
        {"a decimal with 6 places", "BCD(12,6)", std::string("123456.654321"), "numeric",
         "123456.654321"},
        {"money without an exponent", "MONEY", 1e21, "numeric", "1000000000000000000000"},
        {"a date", "DATE", std::string("2024-03-07"), "date", "2024-03-07"},
        {"a date in year 1", "DATE", std::string("0001-01-01"), "date", "0001-01-01"},
        {"a date before 1900", "DATE", std::string("1850-06-30"), "date", "1850-06-30"},
        {"a time with milliseconds", "TIME", std::string("13:05:09.500"), "time", "13:05:09.5",
         nullptr, sqliteText("13:05:09.5")},
        {"a time without seconds", "TIME", std::string("13:05"), "time", "13:05:00", nullptr,
         sqliteText("13:05:00")},
        {"a date-time with a T and milliseconds", "DATETIME",
         std::string("2024-03-07T13:05:09.010"), "timestamp", "2024-03-07 13:05:09.01", nullptr,
         sqliteText("2024-03-07 13:05:09.01")},
        {"a date-time at midnight", "TIMESTAMP", std::string("1899-12-30 00:00:00"), "timestamp",
         "1899-12-30 00:00:00"},
        {"a comma, quotes, a tab and a backslash before x09", "VARCHAR(60)",
         std::string("a,b \"q\"\tC:\\x09dir\\"), "text"},
        {"line breaks: CR LF, a lone CR, a lone LF", "MEMO", std::string("1\r\n2\r3\n4"), "text"},
        {"the empty string", "VARCHAR(5)", std::string(), "text"},
        {"a text equal to the null marker", "CHAR(5)", std::string("\\N"), "text", std::nullopt,
         nullptr, QByteArray("null:"),
         "the sqlite3 shell's null marker is an UPDATE, which cannot tell a quoted \\N"},
        {"9,000 bytes of text", "MEMO", std::string(9000, 'x') + "end", "text"},
        {"non-ASCII text", "TEXT",
         std::string("Gr\xC3\xBC\xC3\x9F"
                     "e, \xE6\x97\xA5\xE6\x9C\xAC"),
         "text"},
        {"a NUL in a text", "MEMO", std::string("a\0b", 3), "text", std::nullopt,
         "PostgreSQL's text holds no NUL", sqliteText("a"),
         "the sqlite3 shell's .import ends a field at a NUL"},
        {"text that is not UTF-8", "MEMO", std::string("\xFF\xFE"), "text", std::nullopt,
         "PostgreSQL takes UTF-8 text only"},
        {"a blob", "BLOB", FixtureBlob{std::string("\x00\xFF\x10", 3)}, "bytea", std::nullopt,
         nullptr, sqliteText("\\x00ff10"),
         "the sqlite3 shell's .import makes text of every field: a blob arrives as its \\x text"},
        {"a byte string", "BYTES(4)", FixtureBlob{"\x01\x02\x03\x04"}, "bytea", std::nullopt,
         nullptr, sqliteText("\\x01020304"), "the sqlite3 shell's .import makes text of a blob"},
        {"a picture", "GRAPHIC", FixtureBlob{"\x89PNG"}, "bytea", std::nullopt, nullptr,
         sqliteText("\\x89504e47"), "the sqlite3 shell's .import makes text of a blob"},
        {"a GUID", "GUID", std::string("6f9619ff-8b86-d011-b42d-00c04fc964ff"), "uuid",
         "6f9619ff-8b86-d011-b42d-00c04fc964ff"},
        {"a column of an unknown type", "WIDGET", 2.5, "text", "2.5"},
        {"a column without a type", "", std::int64_t{12}, "text", "12", nullptr, sqliteText("12"),
         "the sqlite3 shell keeps its imported text in a column without a type"},
        {"the text of a UTF-16 table file", "MEMO",
         std::string("Gr\xC3\xBC\xC3\x9F"
                     "e \xE2\x82\xAC"),
         "text", std::nullopt, nullptr,
         sqliteText("Gr\xC3\xBC\xC3\x9F"
                    "e \xE2\x82\xAC"),
         nullptr, true},
    };
    return cases;
}

QString tableOf(int index) {
    return QStringLiteral("c%1").arg(index, 2, 10, QLatin1Char('0'));
}

// The newest PostgreSQL server Debian installed: /usr/lib/postgresql/N/bin.
QString postgresBin() {
    QDir versions("/usr/lib/postgresql");
    QStringList found = versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    std::sort(found.begin(), found.end(),
              [](const QString& a, const QString& b) { return a.toDouble() < b.toDouble(); });
    for (auto version = found.crbegin(); version != found.crend(); ++version)
        if (QFile::exists(versions.filePath(*version + "/bin/initdb")))
            return versions.filePath(*version + "/bin");
    return {};
}

// A PostgreSQL cluster of its own in a temporary folder, run as nobody (the
// server refuses root), listening on a Unix socket in that folder only, and
// stopped when it goes, however the test ended.
class ThrowawayCluster {
public:
    ThrowawayCluster() : bin_(postgresBin()) {
        if (bin_.isEmpty())
            throw std::runtime_error(
                "no PostgreSQL server in /usr/lib/postgresql (scripts/install-deps.sh --test)");
        if (!folder_.isValid()) throw std::runtime_error("no temporary folder");
        // nobody must reach its folder.
        QFile(folder_.path())
            .setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                            QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther);
        QDir(folder_.path()).mkdir("pg");
        const passwd* user = ::getpwnam("nobody");
        const group* users = ::getgrnam("nogroup");
        if (user == nullptr || users == nullptr ||
            ::chown(QFile::encodeName(socketFolder()).constData(), user->pw_uid, users->gr_gid) !=
                0)
            throw std::runtime_error("cannot hand the cluster's folder to nobody");
        asNobody("initdb", {"-D", data(), "-U", "vorn", "--auth=trust", "--no-sync", "-E", "UTF8",
                            "--locale=C"});
        QFile config(data() + "/postgresql.conf");
        if (!config.open(QIODevice::Append))
            throw std::runtime_error("cannot configure the cluster");
        config.write("listen_addresses = ''\nunix_socket_directories = '" +
                     socketFolder().toUtf8() +
                     "'\nfsync = off\n"
                     // trust lets anyone who reaches the socket in: no one but its owner
                     // and root (the test) may.
                     "unix_socket_permissions = 0700\n");
        config.close();
        asNobody("pg_ctl", {"-D", data(), "-l", socketFolder() + "/log", "-w", "start"});
        started_ = true;
    }
    ~ThrowawayCluster() {
        if (started_)
            run("/usr/bin/setpriv",
                nobody("pg_ctl", {"-D", data(), "-m", "immediate", "-w", "stop"}));
    }
    ThrowawayCluster(const ThrowawayCluster&) = delete;
    ThrowawayCluster& operator=(const ThrowawayCluster&) = delete;

    // Runs script with psql, stopping at its first error.
    Ran psql(const QByteArray& script) {
        QFile file(folder_.filePath("script.sql"));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return {};
        file.write(script);
        file.close();
        return run(bin_ + "/psql",
                   {"-h", socketFolder(), "-U", "vorn", "-d", "postgres", "-X", "-q", "-A", "-t",
                    "-v", "ON_ERROR_STOP=1", "-f", file.fileName()});
    }

private:
    QString socketFolder() const { return folder_.filePath("pg"); }
    QString data() const { return socketFolder() + "/data"; }
    QStringList nobody(const QString& tool, const QStringList& arguments) const {
        return QStringList{"--reuid=nobody", "--regid=nogroup", "--clear-groups", "--",
                           bin_ + "/" + tool} +
               arguments;
    }
    void asNobody(const QString& tool, const QStringList& arguments) {
        const Ran ran = run("/usr/bin/setpriv", nobody(tool, arguments), socketFolder());
        if (ran.status != 0)
            throw std::runtime_error((tool + " failed: ").toStdString() + ran.output.toStdString() +
                                     ran.errors.toStdString());
    }

    QString bin_;
    QTemporaryDir folder_;
    bool started_ = false;
};

// The typeof and the exact value (a real's 17 digits, anything else's hex)
// of column v of table in the SQLite file at path, one line per record.
QByteArray sqliteValues(const QString& path, const QString& table) {
    return run("sqlite3", {"-readonly", path,
                           "SELECT typeof(v) || ':' || CASE typeof(v) WHEN 'real' THEN "
                           "printf('%!.17g', v) ELSE hex(v) END FROM " +
                               table + ";"})
        .output;
}

}  // namespace

class TestCsvLoaders : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void postgresqlLoadsEveryValue_data();
    void postgresqlLoadsEveryValue();
    void theSqlite3ShellLoadsEveryValue_data();
    void theSqlite3ShellLoadsEveryValue();

private:
    void addCases();
    QString exported(const QString& table) const { return out_ + "/" + table + ".csv"; }

    std::optional<TableFixture> fixture_;
    QString out_;
    // One cluster for every case, stopped when the test object goes.
    std::optional<ThrowawayCluster> cluster_;
    std::string clusterFailure_;
};

void TestCsvLoaders::initTestCase() {
    fixture_.emplace();
    for (std::size_t index = 0; index < loadCases().size(); ++index) {
        const LoadCase& loadCase = loadCases()[index];
        const std::string table = tableOf(static_cast<int>(index)).toStdString();
        if (loadCase.utf16) {
            fixture_->runSql(table + ".db",
                             "PRAGMA encoding = 'UTF-16le'; CREATE TABLE " + table + " (v " +
                                 loadCase.declaredType + "); INSERT INTO " + table + " VALUES ('" +
                                 std::get<std::string>(loadCase.stored) + "'), (NULL);");
            continue;
        }
        fixture_->addTable(table + ".db", {{"v", loadCase.declaredType}},
                           {{loadCase.stored}, {std::monostate{}}});
    }
    out_ = QString::fromStdString(fixture_->root()) + "/out";
    const Ran exported = run(kProgram, {"--config", QString::fromStdString(fixture_->configPath()),
                                        "--quiet", "--format", "csv", "--null", "\\N", out_});
    QVERIFY2(exported.status == 0, exported.errors.constData());
    // The sqlite3 shell's cases do not need it.
    try {
        cluster_.emplace();
    } catch (const std::exception& error) {
        clusterFailure_ = error.what();
    }
}

void TestCsvLoaders::addCases() {
    QTest::addColumn<int>("index");
    for (std::size_t index = 0; index < loadCases().size(); ++index)
        QTest::newRow(loadCases()[index].name) << static_cast<int>(index);
}

void TestCsvLoaders::postgresqlLoadsEveryValue_data() {
    addCases();
}

void TestCsvLoaders::postgresqlLoadsEveryValue() {
    QFETCH(int, index);
    QVERIFY2(cluster_, clusterFailure_.c_str());
    const LoadCase& loadCase = loadCases()[static_cast<std::size_t>(index)];
    const QString table = tableOf(index);
    const QByteArray type = loadCase.postgresType;
    const bool bytes = type == "text" || type == "bytea";
    const QByteArray value = type == "text"      ? "encode(convert_to(v, 'UTF8'), 'hex')"
                             : type == "bytea"   ? "encode(v, 'hex')"
                             : type == "boolean" ? "v::int::text"
                                                 : "v::text";
    const Ran loaded = cluster_->psql("CREATE TABLE " + table.toUtf8() + " (v " + type +
                                      ");\n"
                                      "\\copy " +
                                      table.toUtf8() + " FROM '" + exported(table).toUtf8() +
                                      "' (FORMAT csv, HEADER, NULL '\\N')\n"
                                      "SELECT coalesce(" +
                                      value + ", 'NULL') FROM " + table.toUtf8() + ";\n");
    std::string expected = loadCase.postgres.value_or("");
    if (!loadCase.postgres) {
        if (const auto* text = std::get_if<std::string>(&loadCase.stored)) expected = *text;
        if (const auto* blob = std::get_if<FixtureBlob>(&loadCase.stored)) expected = blob->bytes;
    }
    const QByteArray shown = bytes ? hex(expected) : QByteArray::fromStdString(expected);
    if (loadCase.postgresCannot != nullptr) {
        qInfo("PostgreSQL cannot hold %s: %s; it %s", loadCase.name, loadCase.postgresCannot,
              loaded.status != 0 ? "refuses the file" : "changes the value");
        QVERIFY2(loaded.status != 0 || loaded.output != shown + "\nNULL\n",
                 "PostgreSQL holds it after all");
        return;
    }
    QVERIFY2(loaded.status == 0, loaded.errors.constData());
    QCOMPARE(loaded.output, shown + "\nNULL\n");
}

void TestCsvLoaders::theSqlite3ShellLoadsEveryValue_data() {
    addCases();
}

void TestCsvLoaders::theSqlite3ShellLoadsEveryValue() {
    QFETCH(int, index);
    const LoadCase& loadCase = loadCases()[static_cast<std::size_t>(index)];
    const QString table = tableOf(index);
    const QString imported = QString::fromStdString(fixture_->root()) + "/imported.db";
    const Ran loaded = run("sqlite3", {"-bail", imported,
                                       "CREATE TABLE " + table + " (v " +
                                           QString::fromStdString(loadCase.declaredType) + ");",
                                       ".import --csv --skip 1 " + exported(table) + " " + table,
                                       "UPDATE " + table + " SET v = NULL WHERE v = '\\N';"});
    QVERIFY2(loaded.status == 0, loaded.errors.constData());
    const QByteArray source =
        sqliteValues(QString::fromStdString(fixture_->dataFolder()) + "/" + table + ".db", table);
    const QByteArray expected = loadCase.sqlite ? *loadCase.sqlite + "\nnull:\n" : source;
    if (loadCase.sqliteCannot != nullptr) {
        qInfo("The sqlite3 shell cannot hold %s: %s", loadCase.name, loadCase.sqliteCannot);
        QVERIFY(expected != source);
    }
    QCOMPARE(sqliteValues(imported, table), expected);
}

QTEST_GUILESS_MAIN(TestCsvLoaders)
#include "TestCsvLoaders.moc"
