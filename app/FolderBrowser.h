#pragma once

#include <QString>
#include <optional>

class QWidget;

// The folder browser from which the user picks the destination folder.
class FolderBrowser {
public:
    // Shows a modal browser titled title over parent (every other window of
    // the program disabled), starting at the top of the file system with
    // nothing selected, offering folders only: the desktop's own folder
    // dialog where the platform theme offers one, else Qt's. Gives the full
    // path of the existing folder chosen, or nothing when the user cancelled.
    static std::optional<QString> choose(QWidget* parent, const QString& title);
};
