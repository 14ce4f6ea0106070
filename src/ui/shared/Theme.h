#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace kq {

class Appearance;

// The app's palette and type. Each colour has a light and a dark value and follows the desktop's
// colour scheme; the fonts are the bundled IBM Plex Sans faces. One instance per process.
class Theme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool dark READ dark NOTIFY changed)
    Q_PROPERTY(QColor accent READ accent NOTIFY changed)
    Q_PROPERTY(QColor background READ background NOTIFY changed)
    Q_PROPERTY(QColor card READ card NOTIFY changed)
    Q_PROPERTY(QColor fill READ fill NOTIFY changed)
    Q_PROPERTY(QColor muted READ muted NOTIFY changed)
    Q_PROPERTY(QColor separator READ separator NOTIFY changed)
    Q_PROPERTY(QColor red READ red NOTIFY changed)
    Q_PROPERTY(QColor green READ green NOTIFY changed)
    Q_PROPERTY(QColor orange READ orange NOTIFY changed)
    Q_PROPERTY(QColor purple READ purple NOTIFY changed)
    Q_PROPERTY(QColor textPrimary READ textPrimary NOTIFY changed)
    Q_PROPERTY(QColor textSecondary READ textSecondary NOTIFY changed)
    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)
    Q_PROPERTY(QFont body READ body CONSTANT)
    Q_PROPERTY(QFont callout READ callout CONSTANT)
    Q_PROPERTY(QFont footnote READ footnote CONSTANT)
    Q_PROPERTY(QFont headline READ headline CONSTANT)

public:
    // The palette entries, each a light and a dark 0xRRGGBB value.
    enum class Colour {
        Accent,
        Background,
        Card,
        Fill,
        Muted,
        Separator,
        Red,
        Green,
        Orange,
        Purple,
        TextPrimary,
        TextSecondary
    };
    Q_ENUM(Colour)

    // The process's theme, made on first use (it also registers the bundled fonts).
    static Theme* instance();
    static Theme* create(QQmlEngine*, QJSEngine*);

    // A theme on `appearance` (not owned); tests give one on a bus of their own.
    explicit Theme(Appearance* appearance, QObject* parent = nullptr);

    static QColor colour(Colour which, bool dark);
    // Registers IBM Plex Sans Regular, Medium and SemiBold from the resources; true when all
    // three are usable. Idempotent.
    static bool loadFonts();

    bool dark() const;
    QColor accent() const { return colour(Colour::Accent, dark()); }
    QColor background() const { return colour(Colour::Background, dark()); }
    QColor card() const { return colour(Colour::Card, dark()); }
    QColor fill() const { return colour(Colour::Fill, dark()); }
    QColor muted() const { return colour(Colour::Muted, dark()); }
    QColor separator() const { return colour(Colour::Separator, dark()); }
    QColor red() const { return colour(Colour::Red, dark()); }
    QColor green() const { return colour(Colour::Green, dark()); }
    QColor orange() const { return colour(Colour::Orange, dark()); }
    QColor purple() const { return colour(Colour::Purple, dark()); }
    QColor textPrimary() const { return colour(Colour::TextPrimary, dark()); }
    QColor textSecondary() const { return colour(Colour::TextSecondary, dark()); }

    // `colour` at `opacity`, for the tinted fills (accent at 12 %, green at 12 %, ...).
    Q_INVOKABLE static QColor alpha(const QColor& colour, qreal opacity);

    static QString fontFamily();
    static QFont font(int pixelSize, QFont::Weight weight);
    QFont body() const { return font(13, QFont::Normal); }
    QFont callout() const { return font(12, QFont::Normal); }
    QFont footnote() const { return font(10, QFont::Normal); }
    QFont headline() const { return font(13, QFont::DemiBold); }

signals:
    void changed();

private:
    Appearance* m_appearance;
};

} // namespace kq
