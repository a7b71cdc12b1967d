#include "ErrorDisplay.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

std::string ErrorDisplay::boxText(const std::string& message) {
    if (!message.empty() && static_cast<unsigned char>(message.back()) > 0x2E) return message + '.';
    return message;
}

void ErrorDisplay::show(const std::string& message, const QString& caption) {
    if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
    QPointer<QWidget> previouslyActive = QApplication::activeWindow();
    QMessageBox box(QMessageBox::Critical, caption, QString::fromUtf8(boxText(message)),
                    QMessageBox::Ok, previouslyActive);
    // Messages carry table and file names; none of them may turn into markup.
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
    if (previouslyActive) previouslyActive->activateWindow();
}
