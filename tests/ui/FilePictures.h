#pragma once

// Included by path: the QML test runners link the module, not its headers.
#include "../../src/ui/shared/PictureSource.h"

#include <QFile>
#include <QHash>
#include <QList>
#include <QTimer>
#include <QUrl>

namespace kq::fakes {

// Avatar pictures from local files, for QML tests and pictures of views: a reference's url is a
// file URL. The bytes come a turn of the event loop after the ask, as a download's would, unless
// the url ends in "#now"; a file that cannot be read is a missing picture. Counts the asks, so a
// test sees whether a tile asked again, and keeps each ask's url and version.
class FilePictures final : public PictureSource {
public:
    using PictureSource::PictureSource;

    Answer picture(const QString& url, const QString& version) override
    {
        ++asked[url];
        askedVersions.append({url, version});
        const QUrl file(url);
        if (file.fragment() == QLatin1String("now")) {
            QFile f(file.toLocalFile());
            if (f.open(QIODevice::ReadOnly))
                return {f.readAll(), false};
            return {};
        }
        QTimer::singleShot(0, this, [this, url, version, file] {
            QFile f(file.toLocalFile());
            if (f.open(QIODevice::ReadOnly))
                emit stored(url, version, f.readAll());
            else
                emit missing(url, version);
        });
        return {std::nullopt, true};
    }

    QHash<QString, int> asked;
    QList<std::pair<QString, QString>> askedVersions;
};

} // namespace kq::fakes
