#include "PicturePicker.h"

#include "data/Log.h"
#include "platform/PortalFileChooser.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QStandardPaths>
#include <QWindow>

namespace kq {

namespace {

// The picture formats the decoder of pictures from outside reads, in the order offered: the
// ending of a file's name and the file's MIME type.
struct PhotoFormat {
    const char* suffix;
    const char* mimeType;
};
const PhotoFormat photoFormats[] = {{"jpg", "image/jpeg"},
                                    {"jpeg", "image/jpeg"},
                                    {"png", "image/png"},
                                    {"webp", "image/webp"},
                                    {"gif", "image/gif"}};

QString portalWindow(QWindow* window)
{
    if (window && QGuiApplication::platformName() == QLatin1String("xcb"))
        return QStringLiteral("x11:%1").arg(window->winId(), 0, 16);
    return {};
}

} // namespace

PicturePicker::PicturePicker(QObject* parent)
    : QObject(parent), m_portal(new PortalFileChooser(this))
{
    connect(m_portal, &PortalFileChooser::chosen, this, &PicturePicker::chosen);
    connect(m_portal, &PortalFileChooser::unavailable, this, [this](const QString& reason) {
        log(QStringLiteral("app"),
            QStringLiteral("no desktop file chooser, using Qt's own: ") + reason);
        emit unavailable();
    });
}

PicturePicker::~PicturePicker() = default;

QUrl PicturePicker::startFolder()
{
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (!pictures.isEmpty() && QFileInfo(pictures).isDir())
        return QUrl::fromLocalFile(pictures);
    return QUrl::fromLocalFile(QDir::homePath());
}

QStringList PicturePicker::readableGlobs()
{
    QStringList globs;
    for (const PhotoFormat& format : photoFormats)
        globs << QStringLiteral("*.") + QLatin1String(format.suffix);
    return globs;
}

QStringList PicturePicker::mimeTypes()
{
    QStringList types;
    for (const PhotoFormat& format : photoFormats)
        if (!types.contains(QLatin1String(format.mimeType)))
            types << QLatin1String(format.mimeType);
    return types;
}

QStringList PicturePicker::nameFilters() const
{
    // Qt's dialog matches globs as written: each letter of the ending either way, so that a
    // camera's "IMG_1234.JPG" is listed with "me.jpg".
    QStringList globs;
    for (const QString& glob : readableGlobs()) {
        QString anyCase;
        for (const QChar c : glob)
            anyCase +=
                c.isLetter() ? QStringLiteral("[%1%2]").arg(c.toLower(), c.toUpper()) : QString(c);
        globs << anyCase;
    }
    return {tr("Images (%1)").arg(globs.join(QLatin1Char(' ')))};
}

void PicturePicker::choose(QWindow* window, const QString& title)
{
    // By MIME type, which the portal finds whatever the case of a name's ending.
    m_portal->openFile(portalWindow(window), title, {{tr("Images"), {}, mimeTypes()}});
}

bool PicturePicker::qtDialogLoads() const
{
    QQmlEngine* engine = qmlEngine(this);
    if (!engine)
        return false;
    // The file Qt builds its dialog from, compiled, not created: it and every module it imports
    // load, or Qt would fail inside the dialog.
    QQmlComponent probe(
        engine, QUrl(QStringLiteral("qrc:/qt-project.org/imports/QtQuick/Dialogs/quickimpl/qml/"
                                    "FileDialog.qml")));
    if (probe.isReady())
        return true;
    log(QStringLiteral("app"),
        QStringLiteral("Qt's file dialog cannot load: ") + probe.errorString(), LogLevel::Error);
    return false;
}

} // namespace kq
