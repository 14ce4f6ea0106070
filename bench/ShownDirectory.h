#pragma once

// The directory screen as the app shows it, for the benchmarks: DirectoryView over a filter in an
// offscreen window drawn by Qt Quick's software renderer, with every colleague's picture at hand
// as the session's picture cache holds it (a few dozen distinct 256-pixel PNG tiles).
#include "PictureSource.h"
#include "Services.h"
#include "Theme.h"
#include "session/ContactFilter.h"
#include "session/DirectoryFilter.h"

#include <QBuffer>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickView>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <memory>

Q_IMPORT_QML_PLUGIN(Palvox_ServicesPlugin)
Q_IMPORT_QML_PLUGIN(Palvox_UiPlugin)
Q_IMPORT_QML_PLUGIN(Palvox_Ui_BrowsePlugin)

namespace kq::bench {

// Every picture at hand, as the session's cache answers for a picture it holds; a picture's url
// ends in a number, which chooses the tile.
class HeldPictures final : public PictureSource {
public:
    static constexpr int distinct = 61;

    HeldPictures()
    {
        for (int i = 0; i < distinct; ++i) {
            QImage tile(256, 256, QImage::Format_ARGB32);
            QPainter painter(&tile);
            QLinearGradient gradient(0, 0, 256, 256);
            gradient.setColorAt(0, QColor::fromHsv(i * 360 / distinct, 120, 230));
            gradient.setColorAt(1, QColor::fromHsv((i * 97) % 360, 160, 120));
            painter.fillRect(tile.rect(), gradient);
            painter.setBrush(QColor::fromHsv((i * 53) % 360, 90, 70));
            painter.drawEllipse(QPoint(128, 100), 50 + i % 7, 50);
            painter.drawEllipse(QPoint(128, 280), 110, 100 + i % 11);
            painter.end();
            QBuffer buffer(&m_bytes[i]);
            buffer.open(QIODevice::WriteOnly);
            tile.save(&buffer, "PNG");
        }
    }
    Answer picture(const QString& url, const QString&) override
    {
        return {m_bytes[url.section(u'-', -1).toInt() % distinct], false};
    }

private:
    QByteArray m_bytes[distinct];
};

// The software renderer, the Basic style and the app's theme and pictures; before the first
// window, once per process.
class ScreenSetting {
public:
    ScreenSetting()
    {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        QQuickStyle::setStyle(QStringLiteral("Basic"));
        ui::Services::install({.theme = m_theme.get(), .pictures = &m_pictures});
    }

private:
    std::unique_ptr<Theme> m_theme = Theme::followingDesktop();
    HeldPictures m_pictures;
};

// Before QGuiApplication: offscreen unless another platform is asked for.
inline void offscreenUnlessAsked()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// Waits for the next frame the window puts on screen; false after a second without one.
inline bool nextFrame(QQuickWindow& window)
{
    QEventLoop loop;
    bool swapped = false;
    const auto connection = QObject::connect(&window, &QQuickWindow::frameSwapped, &loop, [&] {
        swapped = true;
        loop.quit();
    });
    QTimer::singleShot(1000, &loop, &QEventLoop::quit);
    window.requestUpdate();
    loop.exec();
    QObject::disconnect(connection);
    return swapped;
}

// DirectoryView over `entries`, shown at 480×720 with its first frame drawn; false when the
// screen did not load.
inline bool showDirectory(QQuickView& view, DirectoryFilter& entries, ContactFilter& contacts)
{
    view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setInitialProperties({{"entries", QVariant::fromValue(&entries)},
                               {"contacts", QVariant::fromValue(&contacts)},
                               {"hasDirectory", true},
                               {"loadError", QString()},
                               {"contactsAuthorized", true},
                               {"contactsEnabled", true}});
    view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Palvox/Ui/Browse/DirectoryView.qml")));
    if (view.status() != QQuickView::Ready)
        return false;
    view.resize(480, 720);
    view.show();
    nextFrame(view);
    return true;
}

} // namespace kq::bench
