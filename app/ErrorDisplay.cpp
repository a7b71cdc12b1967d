/*
 * Reports one error message and returns only when its box is closed, remembering the active window
 * beforehand so that it can be activated again.
 */
#include "ErrorDisplay.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include "ErrorText.h"

void ErrorDisplay::show(const std::string& message, const QString& caption) {
    // A widget still holding the grab would keep receiving the mouse events meant for the box's
    // button.
    if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
    QPointer<QWidget> previouslyActive = QApplication::activeWindow();
    QMessageBox box(QMessageBox::Critical, caption, QString::fromUtf8(errorBoxText(message)),
                    QMessageBox::Ok, previouslyActive);
    // Messages carry table and file names; none of them may turn into markup.
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
    if (previouslyActive) previouslyActive->activateWindow();
}
