#pragma once

#include <QFile>
#include <QFileInfo>
#include <QString>

namespace kq::fakes {

// Neither the group nor others may read, write or enter the file or folder.
inline bool othersLockedOut(const QString& path)
{
    constexpr QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                          QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    return QFileInfo::exists(path) && (QFileInfo(path).permissions() & others) == 0;
}

} // namespace kq::fakes
