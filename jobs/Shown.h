#pragma once

#include <QDir>
#include <QString>

// A file's path as the jobs' messages name it: with the system's own separators.
inline QString Shown(const QString& path) {
    return QDir::toNativeSeparators(path);
}
