#include "Theme.h"

#include "Appearance.h"
#include "Services.h"

#include <QFontDatabase>
#include <QResource>

namespace kq {

namespace {

struct Pair {
    Theme::Colour which;
    QRgb light;
    QRgb dark;
};

// The first eight are the palette every view names; orange, purple, the two text colours and the
// last three are the ones the views use beside it.
constexpr Pair palette[] = {
    {Theme::Colour::Accent, 0x3451F6, 0x7184F8},
    {Theme::Colour::Background, 0xFFFFFF, 0x151619},
    {Theme::Colour::Card, 0xFFFFFF, 0x1B1C20},
    {Theme::Colour::Fill, 0xF3F4F6, 0x2A2B30},
    {Theme::Colour::Muted, 0x6B6F7B, 0xA3A6B0},
    {Theme::Colour::Separator, 0xE4E5E9, 0x2B2C31},
    {Theme::Colour::Red, 0xE7000B, 0xFF6467},
    {Theme::Colour::Green, 0x16A34A, 0x4ADE80},
    {Theme::Colour::Orange, 0xEA580C, 0xFB923C},
    {Theme::Colour::Purple, 0x9333EA, 0xC084FC},
    {Theme::Colour::TextPrimary, 0x16171A, 0xECEDF0},
    {Theme::Colour::TextSecondary, 0x6B6F7B, 0xA3A6B0},
    {Theme::Colour::OnTint, 0xFFFFFF, 0xFFFFFF},
    {Theme::Colour::Shade, 0x000000, 0x000000},
    {Theme::Colour::DoNotDisturb, 0xAF52DE, 0xBF5AF2},
};

} // namespace

Theme::Theme(Appearance* appearance, QObject* parent) : QObject(parent), m_appearance(appearance)
{
    if (m_appearance)
        connect(m_appearance, &Appearance::darkChanged, this, &Theme::changed);
}

Theme* Theme::create(QQmlEngine*, QJSEngine* js)
{
    return ui::Services::hand(ui::Services::objects().theme, js, "Theme");
}

std::unique_ptr<Theme> Theme::followingDesktop(Fonts fonts)
{
    if (fonts == Fonts::Now)
        loadFonts();
    auto* appearance = new Appearance(QDBusConnection::sessionBus());
    auto theme = std::make_unique<Theme>(appearance);
    appearance->setParent(theme.get());
    return theme;
}

QColor Theme::colour(Colour which, bool dark)
{
    for (const Pair& pair : palette)
        if (pair.which == which)
            return QColor::fromRgb(dark ? pair.dark : pair.light);
    return {};
}

bool Theme::loadFonts()
{
    static const bool loaded = [] {
        bool all = true;
        for (const char* face : {"Regular", "Medium", "SemiBold"}) {
            const QString path =
                QStringLiteral(":/kq/fonts/IBMPlexSans-%1.ttf").arg(QLatin1String(face));
            // Stored uncompressed: the database reads the face in place, without a copy.
            const QResource resource(path);
            const int id =
                resource.isValid() && resource.compressionAlgorithm() == QResource::NoCompression
                    ? QFontDatabase::addApplicationFontFromData(
                          QByteArray::fromRawData(reinterpret_cast<const char*>(resource.data()),
                                                  qsizetype(resource.size())))
                    : QFontDatabase::addApplicationFont(path);
            all = id >= 0 && all;
        }
        return all;
    }();
    return loaded;
}

void Theme::waitForDesktop()
{
    if (m_appearance)
        m_appearance->waitForAnswer();
}

bool Theme::dark() const
{
    return m_appearance && m_appearance->dark();
}

QColor Theme::alpha(const QColor& colour, qreal opacity)
{
    QColor c = colour;
    c.setAlphaF(float(opacity));
    return c;
}

QString Theme::fontFamily()
{
    return QStringLiteral("IBM Plex Sans");
}

QFont Theme::font(int pixelSize, QFont::Weight weight)
{
    // Sizes are in device-independent pixels like every other length in the views; the
    // desktop's scale factor applies to all of them alike.
    QFont f(fontFamily());
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    return f;
}

} // namespace kq
