#include "Theme.h"

#include "Appearance.h"
#include "Services.h"

#include <QFontDatabase>
#include <QResource>

#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace kq {

namespace {

struct Pair {
    Theme::Colour which;
    QRgb light;
    QRgb dark;
};

// The first eight are the palette every view names; orange, purple, the two text colours and the
// rest are the ones the views use beside it (the last four as Qt's basic style draws them).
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
    {Theme::Colour::Selection, 0x0066FF, 0x0066FF},
    {Theme::Colour::OnSelection, 0x090909, 0x090909},
    {Theme::Colour::ScrollHandle, 0xBDBDBD, 0xBDBDBD},
    {Theme::Colour::ScrollHandlePressed, 0x353637, 0x353637},
};

constexpr const char* fontFaces[] = {"Regular", "Medium", "SemiBold"};

QString fontPath(const char* face)
{
    return QStringLiteral(":/kq/fonts/IBMPlexSans-%1.ttf").arg(QLatin1String(face));
}

std::atomic<bool> fontsRegistered{false};

// Whether [begin, end) lies in a read-only segment of a loaded file (the executable's or a
// library's): there pages let go of are read from the file again, unchanged.
bool inReadOnlySegment(std::uintptr_t begin, std::uintptr_t end)
{
    struct Range {
        std::uintptr_t begin;
        std::uintptr_t end;
        bool found = false;
    } range{begin, end};
    dl_iterate_phdr(
        [](struct dl_phdr_info* info, size_t, void* data) {
            auto* r = static_cast<Range*>(data);
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& segment = info->dlpi_phdr[i];
                const std::uintptr_t start = info->dlpi_addr + segment.p_vaddr;
                if (segment.p_type == PT_LOAD && !(segment.p_flags & PF_W) && start <= r->begin &&
                    r->end <= start + segment.p_filesz) {
                    r->found = true;
                    return 1;
                }
            }
            return 0;
        },
        &range);
    return range.found;
}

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
        for (const char* face : fontFaces) {
            const QString path = fontPath(face);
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
        fontsRegistered = true;
        return all;
    }();
    return loaded;
}

qsizetype Theme::releaseFontPages()
{
    if (!fontsRegistered)
        return 0;
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    qsizetype released = 0;
    for (const char* face : fontFaces) {
        const QResource resource(fontPath(face));
        if (!resource.isValid() || resource.compressionAlgorithm() != QResource::NoCompression)
            continue;
        // Whole pages only: the neighbours' data shares the ones at the ends.
        const auto data = reinterpret_cast<std::uintptr_t>(resource.data());
        const std::uintptr_t begin = (data + page - 1) & ~(page - 1);
        const std::uintptr_t end = (data + std::uintptr_t(resource.size())) & ~(page - 1);
        if (end <= begin || !inReadOnlySegment(data, data + std::uintptr_t(resource.size())))
            continue;
        if (madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED) == 0)
            released += qsizetype(end - begin);
    }
    return released;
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
