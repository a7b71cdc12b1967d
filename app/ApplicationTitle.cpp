#include "ApplicationTitle.h"

QString applicationTitle(const QString& programPath) {
    QString name = programPath.mid(programPath.lastIndexOf(u'/') + 1);
    const qsizetype point = name.indexOf(u'.');
    if (point >= 0) name.truncate(point);
    if (name.isEmpty()) return name;
    // The first character keeps its case even when it lies outside the basic
    // plane and takes two UTF-16 units.
    const qsizetype firstLength = name.front().isHighSurrogate() && name.size() > 1 ? 2 : 1;
    return name.left(firstLength) + name.mid(firstLength).toLower();
}
