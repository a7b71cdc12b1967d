#include "FolderBrowser.h"

#include <QFileDialog>

std::optional<QString> FolderBrowser::choose(QWidget* parent, const QString& title) {
    QFileDialog dialog(parent, title, QStringLiteral("/"));
    dialog.setFileMode(QFileDialog::Directory);
    // Qt's own dialog on every desktop, so the browser behaves the same
    // everywhere and can be driven like any other window.
    dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    dialog.setWindowModality(Qt::ApplicationModal);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return std::nullopt;
    return chosen.front();
}
