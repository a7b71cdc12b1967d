#include <QFile>
#include <QRegularExpression>
#include <QtTest>

#include "CommandLine.h"

// The manual page and the bash completion are written by hand; these tests
// hold them to the options the program reads, so neither offers an option
// that is gone nor leaves out one that came.
class TestOptionDocuments : public QObject {
    Q_OBJECT

private slots:
    void theManualPageDescribesEveryOptionAndNoOther();
    void theCompletionOffersEveryOptionAndNoOther();
};

namespace {

QString readSource(const char* path) {
    QFile file(QString::fromUtf8(path));
    if (!file.open(QIODevice::ReadOnly)) qFatal("cannot read %s", path);
    return QString::fromUtf8(file.readAll());
}

QStringList sorted(QStringList names) {
    names.sort();
    names.removeDuplicates();
    return names;
}

QStringList programOptions() {
    QStringList names;
    for (const std::string& name : optionNames()) names << QString::fromStdString(name);
    return sorted(names);
}

QStringList optionsIn(const QString& text) {
    QStringList names;
    static const QRegularExpression option(QStringLiteral("(?:^|[\\s\"])(--?[A-Za-z][A-Za-z-]*)"));
    for (const auto& match : option.globalMatch(text)) names << match.captured(1);
    return sorted(names);
}

}  // namespace

void TestOptionDocuments::theManualPageDescribesEveryOptionAndNoOther() {
    // Each option is the heading line after a .TP in OPTIONS.
    const QStringList lines = readSource(VORN_MANUAL_PATH).split('\n');
    QString headings;
    bool inOptions = false;
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i].startsWith(".SH")) inOptions = lines[i] == ".SH OPTIONS";
        if (inOptions && lines[i] == ".TP") headings += lines[i + 1] + '\n';
    }
    headings.replace(QStringLiteral("\\-"), QStringLiteral("-"));
    QCOMPARE(optionsIn(headings), programOptions());
}

void TestOptionDocuments::theCompletionOffersEveryOptionAndNoOther() {
    // The words offered where a word begins with '-'.
    const QString script = readSource(VORN_COMPLETION_PATH);
    const qsizetype start = script.indexOf(QStringLiteral("if [[ $cur == -* ]]"));
    const qsizetype words = script.indexOf(QStringLiteral("printf '%s"), start);
    const qsizetype end = script.indexOf(QStringLiteral(")\""), words);
    QVERIFY(start >= 0 && words >= 0 && end >= 0);
    const QString offered = script.mid(words, end - words).section('\'', 2);
    QCOMPARE(optionsIn(offered), programOptions());
}

QTEST_GUILESS_MAIN(TestOptionDocuments)
#include "TestOptionDocuments.moc"
