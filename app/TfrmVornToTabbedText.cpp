#include "TfrmVornToTabbedText.h"

#include <QCloseEvent>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QWindow>
#include <algorithm>

#include "ExportRun.h"
#include "FolderBrowser.h"
#include "Shell.h"
#include "StepProgressBar.h"

namespace {

// The window's outer size, frame and title bar included.
constexpr QSize outerSize(640, 480);
constexpr int labelHeight = 13;
constexpr int emptyLabelWidth = 3;

QPoint centredOnPrimaryScreen() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return {0, 0};
    const QPoint centre = screen->geometry().center();
    return {centre.x() - outerSize.width() / 2, centre.y() - outerSize.height() / 2};
}

}  // namespace

TfrmVornToTabbedText::TfrmVornToTabbedText(Shell& shell, TSession& session, QWidget* parent)
    : QWidget(parent),
      btnExport(new QPushButton(this)),
      lblTableName(new QLabel(this)),
      pbTablesProcessed(new StepProgressBar(this)),
      pbRowsProcessed(new StepProgressBar(this)),
      shell_(shell),
      session_(session) {
    setObjectName(QStringLiteral("frmVornToTabbedText"));
    setWindowTitle(QStringLiteral("Vorn To Tabbed Text"));
    QFont windowFont = font();
    windowFont.setPixelSize(11);
    setFont(windowFont);

    lblTableName->setObjectName(QStringLiteral("lblTableName"));
    lblTableName->setTextFormat(Qt::PlainText);
    lblTableName->setGeometry(241, 210, emptyLabelWidth, labelHeight);

    btnExport->setObjectName(QStringLiteral("btnExport"));
    btnExport->setText(QStringLiteral("&Export . . . "));
    btnExport->setGeometry(269, 150, 94, 25);
    // Outside a dialog a push button ignores Enter unless it is auto-default.
    btnExport->setAutoDefault(true);

    pbTablesProcessed->setObjectName(QStringLiteral("pbTablesProcessed"));
    pbTablesProcessed->setGeometry(241, 234, 150, 13);
    pbRowsProcessed->setObjectName(QStringLiteral("pbRowsProcessed"));
    pbRowsProcessed->setGeometry(241, 290, 150, 13);

    setTabOrder(btnExport, pbTablesProcessed);
    setTabOrder(pbTablesProcessed, pbRowsProcessed);
    btnExport->setFocus();

    connect(btnExport, &QPushButton::clicked, this,
            [this] { shell_.runHandler([this] { btnExportClick(btnExport); }); });

    resize(outerSize);
    move(centredOnPrimaryScreen());
}

void TfrmVornToTabbedText::btnExportClick(QObject* Sender) {
    sender_ = qobject_cast<QWidget*>(Sender);
    try {
        runExport(*this, session_, shell_.formatSettings());
    } catch (...) {
        sender_ = nullptr;
        throw;
    }
    sender_ = nullptr;
}

std::optional<std::string> TfrmVornToTabbedText::chooseDestinationFolder(const std::string& title) {
    const std::optional<QString> folder =
        FolderBrowser::choose(this, QString::fromStdString(title));
    if (!folder) return std::nullopt;
    return QFile::encodeName(*folder).toStdString();
}

void TfrmVornToTabbedText::setExportEnabled(bool enabled) {
    if (sender_ == nullptr) return;
    sender_->setEnabled(enabled);
    // Disabling took the focus away; give it back so Enter starts the next run.
    if (enabled && focusWidget() == nullptr) sender_->setFocus();
}

void TfrmVornToTabbedText::setBusyCursor(bool busy) {
    shell_.setBusyCursor(busy);
}

void TfrmVornToTabbedText::setTableLabel(const std::string& text) {
    lblTableName->setText(QString::fromStdString(text));
    const int width = lblTableName->fontMetrics().horizontalAdvance(lblTableName->text());
    lblTableName->resize(std::max(emptyLabelWidth, width), labelHeight);
}

void TfrmVornToTabbedText::setBarMaximum(ProgressBarId bar, int maximum) {
    barOf(bar).setMax(maximum);
}

void TfrmVornToTabbedText::setBarPosition(ProgressBarId bar, int position) {
    barOf(bar).setPosition(position);
}

void TfrmVornToTabbedText::stepBar(ProgressBarId bar) {
    barOf(bar).stepIt();
    // A step of the tables bar ends a table: both bars show where they are.
    if (bar == ProgressBarId::Tables) {
        pbTablesProcessed->showPosition();
        pbRowsProcessed->showPosition();
    }
}

void TfrmVornToTabbedText::pump() {
    shell_.pump();
}

bool TfrmVornToTabbedText::event(QEvent* event) {
    // The controls are made before the members below them; the type is
    // tested first because their ChildAdded events arrive meanwhile.
    const QEvent::Type type = event->type();
    if ((type == QEvent::Show || type == QEvent::Move || type == QEvent::Resize) && !frameFitted_)
        fitFrame();
    return QWidget::event(event);
}

void TfrmVornToTabbedText::closeEvent(QCloseEvent* event) {
    // A run goes on to its end with the window on screen; the program ends
    // once it has returned.
    event->setAccepted(!shell_.handlerActive());
    shell_.requestQuit();
}

StepProgressBar& TfrmVornToTabbedText::barOf(ProgressBarId bar) const {
    return bar == ProgressBarId::Tables ? *pbTablesProcessed : *pbRowsProcessed;
}

void TfrmVornToTabbedText::fitFrame() {
    // The frame's size is known only once the window system has framed the
    // window; until then the client area alone is 640 x 480.
    if (!isVisible() || windowHandle() == nullptr) return;
    const QMargins frame = windowHandle()->frameMargins();
    if (frame.isNull()) return;
    frameFitted_ = true;
    resize(outerSize.width() - frame.left() - frame.right(),
           outerSize.height() - frame.top() - frame.bottom());
    move(centredOnPrimaryScreen());
}
