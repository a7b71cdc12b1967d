#pragma once

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <deque>
#include <functional>

// Answers the program's modal windows the way a user would: each modal
// window that opens is handed to the next scripted step, in order. It looks
// whenever the program handles events, so it also acts inside a run's pumps.
class ModalDriver : public QObject {
public:
    using Step = std::function<void(QWidget& modal)>;

    ModalDriver() {
        timer_.setInterval(0);
        connect(&timer_, &QTimer::timeout, this, &ModalDriver::look);
        timer_.start();
    }

    void then(Step step) { steps_.push_back(std::move(step)); }
    // True when every step has been used and no modal window came unscripted.
    bool finished() const { return steps_.empty() && unexpected_.isEmpty(); }
    const QStringList& unexpected() const { return unexpected_; }

private:
    void look() {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible() || modal->property("driven").toBool()) return;
        modal->setProperty("driven", true);
        if (steps_.empty()) {
            unexpected_ << modal->windowTitle();
            dismiss(*modal);
            return;
        }
        const Step step = std::move(steps_.front());
        steps_.pop_front();
        const QPointer<QWidget> answered(modal);
        step(*modal);
        // A step whose checks failed returns without answering its window
        // (another window than it expected came): left open, the window
        // would wait for ever, and with it the test.
        if (answered && answered->isVisible()) {
            unexpected_ << answered->windowTitle() + " (left open by its step)";
            dismiss(*answered);
        }
    }

    static void dismiss(QWidget& modal) {
        if (auto* dialog = qobject_cast<QDialog*>(&modal))
            dialog->reject();
        else
            modal.close();
    }

    QTimer timer_;
    std::deque<Step> steps_;
    QStringList unexpected_;
};

// What the folder browser looked like when it opened.
struct FolderBrowserSeen {
    QString title;
    QString directory;
    QStringList selected;
    QString typed;
    bool directoriesOnly = false;
    bool modal = false;
    bool desktopDialogAllowed = false;
};

// Types folder into the folder browser and presses its accept button; with
// an empty folder presses Cancel.
inline ModalDriver::Step chooseFolder(const QString& folder, FolderBrowserSeen* seen = nullptr) {
    return [folder, seen](QWidget& modal) {
        auto* dialog = qobject_cast<QFileDialog*>(&modal);
        QVERIFY2(dialog != nullptr,
                 qPrintable("expected the folder browser, got " + modal.windowTitle()));
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        QVERIFY(edit != nullptr && buttons != nullptr);
        if (seen != nullptr) {
            seen->title = dialog->windowTitle();
            seen->directory = dialog->directory().absolutePath();
            seen->selected = dialog->selectedFiles();
            seen->typed = edit->text();
            seen->directoriesOnly = dialog->fileMode() == QFileDialog::Directory &&
                                    dialog->testOption(QFileDialog::ShowDirsOnly);
            seen->modal = dialog->windowModality() == Qt::ApplicationModal;
            seen->desktopDialogAllowed = !dialog->testOption(QFileDialog::DontUseNativeDialog);
        }
        if (folder.isEmpty()) {
            QTest::mouseClick(buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);
            return;
        }
        edit->setText(folder);
        for (QAbstractButton* button : buttons->buttons()) {
            if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole) {
                QTest::mouseClick(button, Qt::LeftButton);
                return;
            }
        }
        QFAIL("the folder browser has no accept button");
    };
}

// What the error box showed.
struct ErrorBoxSeen {
    bool shown = false;
    QString text;
    QString title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    int buttonCount = 0;
    bool applicationModal = false;
    bool mouseGrabbed = false;
};

// Notes what the error box shows, runs also (when given) and presses OK.
inline ModalDriver::Step pressOkInErrorBox(ErrorBoxSeen* seen,
                                           std::function<void()> also = nullptr) {
    return [seen, also](QWidget& modal) {
        auto* box = qobject_cast<QMessageBox*>(&modal);
        QVERIFY2(box != nullptr, qPrintable("expected the error box, got " + modal.windowTitle()));
        seen->shown = true;
        seen->text = box->text();
        seen->title = box->windowTitle();
        seen->icon = box->icon();
        seen->buttons = box->standardButtons();
        seen->buttonCount = static_cast<int>(box->buttons().size());
        seen->applicationModal = box->windowModality() == Qt::ApplicationModal;
        seen->mouseGrabbed = QWidget::mouseGrabber() != nullptr;
        if (also) also();
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    };
}
