/*
 * Maps each entry of a folder to its bytes or to a marker for its kind, so that tests can compare
 * whole folders in one step.
 */
#include "FolderContents.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

Folder contents(const std::string& folder) {
    const QDir dir(QString::fromStdString(folder));
    if (!dir.exists()) return {{"<none>", {}}};
    Folder result;
    for (const QFileInfo& info :
         dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        // Links are tested first, because isDir() and isFile() follow a link and would describe
        // its target.
        if (info.isSymLink()) {
            result[info.fileName()] = "<link>";
        } else if (info.isDir()) {
            result[info.fileName()] = "<folder>";
        } else if (!info.isFile()) {
            result[info.fileName()] = "<special>";
        } else {
            QFile file(info.filePath());
            result[info.fileName()] =
                file.open(QIODevice::ReadOnly) ? file.readAll() : "<unreadable>";
        }
    }
    return result;
}
