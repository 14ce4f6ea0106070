#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QQmlEngine;
class QJSEngine;

namespace kq {

class Appearance;

// The app's palette and type. Each colour has a light and a dark value and follows the desktop's
// colour scheme; the fonts are the bundled IBM Plex Sans faces. The views' one theme is the one
// handed to Services.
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
    Q_PROPERTY(QColor onTint READ onTint NOTIFY changed)
    Q_PROPERTY(QColor shade READ shade NOTIFY changed)
    Q_PROPERTY(QColor doNotDisturb READ doNotDisturb NOTIFY changed)
    Q_PROPERTY(QColor selection READ selection NOTIFY changed)
    Q_PROPERTY(QColor onSelection READ onSelection NOTIFY changed)
    Q_PROPERTY(QColor scrollHandle READ scrollHandle NOTIFY changed)
    Q_PROPERTY(QColor scrollHandlePressed READ scrollHandlePressed NOTIFY changed)
    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)
    Q_PROPERTY(QFont body READ body CONSTANT)
    Q_PROPERTY(QFont callout READ callout CONSTANT)
    Q_PROPERTY(QFont footnote READ footnote CONSTANT)
    Q_PROPERTY(QFont headline READ headline CONSTANT)
    Q_PROPERTY(QFont title READ title CONSTANT)
    Q_PROPERTY(QFont screenTitle READ screenTitle CONSTANT)
    // Text sizes in device-independent pixels, smallest first; the fonts above are made of them.
    Q_PROPERTY(int fontSizeMicro READ fontSizeMicro CONSTANT)
    Q_PROPERTY(int fontSizeFootnote READ fontSizeFootnote CONSTANT)
    Q_PROPERTY(int fontSizeCaption READ fontSizeCaption CONSTANT)
    Q_PROPERTY(int fontSizeCallout READ fontSizeCallout CONSTANT)
    Q_PROPERTY(int fontSizeBody READ fontSizeBody CONSTANT)
    Q_PROPERTY(int fontSizeSubheadline READ fontSizeSubheadline CONSTANT)
    Q_PROPERTY(int fontSizeLead READ fontSizeLead CONSTANT)
    Q_PROPERTY(int fontSizeTitle READ fontSizeTitle CONSTANT)
    Q_PROPERTY(int fontSizeLargeTitle READ fontSizeLargeTitle CONSTANT)
    Q_PROPERTY(int fontSizeDigit READ fontSizeDigit CONSTANT)
    Q_PROPERTY(int fontSizeDisplay READ fontSizeDisplay CONSTANT)
    Q_PROPERTY(int fontSizeBrand READ fontSizeBrand CONSTANT)
    // Lengths every view shares, in device-independent pixels.
    Q_PROPERTY(int spacingTight READ spacingTight CONSTANT)
    Q_PROPERTY(int spacing READ spacing CONSTANT)
    Q_PROPERTY(int spacingWide READ spacingWide CONSTANT)
    Q_PROPERTY(int radiusSmall READ radiusSmall CONSTANT)
    Q_PROPERTY(int radius READ radius CONSTANT)
    Q_PROPERTY(int radiusLarge READ radiusLarge CONSTANT)
    Q_PROPERTY(int radiusCard READ radiusCard CONSTANT)
    // The keyboard focus ring around a control.
    Q_PROPERTY(int focusRing READ focusRing CONSTANT)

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
        TextSecondary,
        OnTint,
        Shade,
        DoNotDisturb,
        Selection,
        OnSelection,
        ScrollHandle,
        ScrollHandlePressed
    };
    Q_ENUM(Colour)

    // The theme in Services; null (and a warning) when none was handed over.
    static Theme* create(QQmlEngine*, QJSEngine*);
    // Whether followingDesktop registers the bundled fonts. The app's start-up does that once the
    // main window's first frame, which shows no text, is drawn: the font database is set up on
    // first use.
    enum class Fonts { Now, Later };
    // A theme on the desktop's colour scheme (the session bus's settings portal), owning its
    // appearance; registers the bundled fonts first unless told otherwise.
    static std::unique_ptr<Theme> followingDesktop(Fonts fonts = Fonts::Now);

    // A theme on `appearance` (not owned); tests give one on a bus of their own.
    explicit Theme(Appearance* appearance, QObject* parent = nullptr);

    static QColor colour(Colour which, bool dark);
    // Registers IBM Plex Sans Regular, Medium and SemiBold from the resources; true when all
    // three are usable. Idempotent.
    static bool loadFonts();
    // Lets go of the pages of the bundled fonts' data that the process has mapped, while the data
    // stays where it is (in the executable, read from its file again when next read). The font
    // database reads each face whole when it registers it, and harfbuzz copies the tables it
    // shapes with: afterwards only the glyphs not yet drawn are read from the faces. Returns the
    // bytes let go of; nothing before loadFonts or where the data is not read-only in a loaded
    // file.
    static qsizetype releaseFontPages();

    bool dark() const;
    // Waits for the desktop's colour scheme while its first answer is on its way
    // (Appearance::waitForAnswer): before the first frame is drawn.
    void waitForDesktop();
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
    // Glyphs and words on a tinted fill (a red or green disc, the accent capsule).
    QColor onTint() const { return colour(Colour::OnTint, dark()); }
    // Behind a picture, and the faint outline of a light knob.
    QColor shade() const { return colour(Colour::Shade, dark()); }
    // The do-not-disturb presence.
    QColor doNotDisturb() const { return colour(Colour::DoNotDisturb, dark()); }
    // Selected text's highlight in a text field, and the text on it.
    QColor selection() const { return colour(Colour::Selection, dark()); }
    QColor onSelection() const { return colour(Colour::OnSelection, dark()); }
    // A list's scroll bar handle, and while it is dragged.
    QColor scrollHandle() const { return colour(Colour::ScrollHandle, dark()); }
    QColor scrollHandlePressed() const { return colour(Colour::ScrollHandlePressed, dark()); }

    // `colour` at `opacity`, for the tinted fills (accent at 12 %, green at 12 %, ...).
    Q_INVOKABLE static QColor alpha(const QColor& colour, qreal opacity);

    static QString fontFamily();
    static QFont font(int pixelSize, QFont::Weight weight);
    // The letters under a dial-pad digit.
    static int fontSizeMicro() { return 8; }
    static int fontSizeFootnote() { return 10; }
    static int fontSizeCaption() { return 11; }
    static int fontSizeCallout() { return 12; }
    static int fontSizeBody() { return 13; }
    static int fontSizeSubheadline() { return 14; }
    static int fontSizeLead() { return 15; }
    static int fontSizeTitle() { return 17; }
    static int fontSizeLargeTitle() { return 18; }
    static int fontSizeScreenTitle() { return 20; }
    // A dial-pad digit.
    static int fontSizeDigit() { return 24; }
    // The number being dialled.
    static int fontSizeDisplay() { return 31; }
    // The wordmark on the sign-in screen.
    static int fontSizeBrand() { return 48; }
    QFont body() const { return font(fontSizeBody(), QFont::Normal); }
    QFont callout() const { return font(fontSizeCallout(), QFont::Normal); }
    QFont footnote() const { return font(fontSizeFootnote(), QFont::Normal); }
    QFont headline() const { return font(fontSizeBody(), QFont::DemiBold); }
    // An empty or failed list's title, the caller's name.
    QFont title() const { return font(fontSizeTitle(), QFont::DemiBold); }
    // The title at the top of each section of the main window.
    QFont screenTitle() const { return font(fontSizeScreenTitle(), QFont::DemiBold); }

    static int spacingTight() { return 4; }
    static int spacing() { return 8; }
    static int spacingWide() { return 12; }
    static int radiusSmall() { return 6; }
    static int radius() { return 8; }
    static int radiusLarge() { return 10; }
    static int radiusCard() { return 12; }
    static int focusRing() { return 2; }

signals:
    void changed();

private:
    Appearance* m_appearance;
};

} // namespace kq
