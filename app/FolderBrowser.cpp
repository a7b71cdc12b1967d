#include "FolderBrowser.h"

#include <QDir>
#include <QFileDialog>

std::optional<QString> FolderBrowser::choose(QWidget* parent, const QString& title) {
    QFileDialog dialog(parent, title, QDir::homePath());
    dialog.setFileMode(QFileDialog::Directory);
    // The desktop's own folder dialog wherever its platform theme offers one
    // (GNOME, KDE, a desktop portal), which takes the title and the starting
    // folder from here; Qt's own dialog where none is offered.
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setWindowModality(Qt::ApplicationModal);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return std::nullopt;
    return chosen.front();
}
