#pragma once

#include <QByteArray>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <string>

// A folder as a test sees it: entry name -> what the entry is.
using Folder = QMap<QString, QByteArray>;
Q_DECLARE_METATYPE(Folder)

// Every entry of folder (hidden ones too): a file's bytes, "<folder>" for a
// folder, "<link>" for a symbolic link, "<special>" for a device or FIFO
// (never read: reading /dev/full never ends, reading a FIFO waits). An absent
// folder gives {"<none>"}.
Folder contents(const std::string& folder);
