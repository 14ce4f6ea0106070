#pragma once

#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

namespace kq {

class PortalFileChooser;

// Lets the user choose a picture file: through the desktop portal's file chooser where the
// session has one; otherwise it asks the view to show Qt's own dialog (unavailable()), which the
// view opens only when qtDialogLoads() says its QML implementation is installed. Offers only the
// image formats this build can decode. Main thread.
class PicturePicker : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // For Qt's dialog: "Images (*.[jJ][pP][gG] *.[pP][nN][gG] ...)".
    Q_PROPERTY(QStringList nameFilters READ nameFilters CONSTANT)
    // Where Qt's dialog starts: the user's pictures folder, else the home folder (never the
    // folder the app was started from).
    Q_PROPERTY(QUrl startFolder READ startFolder CONSTANT)

public:
    explicit PicturePicker(QObject* parent = nullptr);
    ~PicturePicker() override;

    // "*.jpg", "*.png" ...: the picture files QImageReader can read here.
    static QStringList readableGlobs();
    // Their MIME types: "image/jpeg", "image/png" ...
    static QStringList mimeTypes();
    QStringList nameFilters() const;
    static QUrl startFolder();

    // Opens the portal's chooser over `window` (may be null).
    Q_INVOKABLE void choose(QWindow* window, const QString& title);
    // Whether Qt's non-native file dialog can be built in this engine: a QML module it needs may
    // be missing, and Qt then fails inside the dialog instead of reporting it.
    Q_INVOKABLE bool qtDialogLoads() const;

signals:
    void chosen(const QUrl& file);
    // No desktop file chooser: the view shows Qt's dialog.
    void unavailable();

private:
    PortalFileChooser* m_portal;
};

} // namespace kq
