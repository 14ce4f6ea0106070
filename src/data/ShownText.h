#pragma once

#include <QString>

namespace kq {

// A text from outside that the app shows or keeps: a name or other text of a server's answer, a
// caller's SIP display name, an address-book name. It is bounded in length, so that one text
// cannot cost the memory and the layout time of a whole answer, and it carries no bidirectional
// controls, which would draw it in another order than it reads (a caller's name reversed).
class ShownText {
public:
    static constexpr qsizetype maxLength = 1024;

    // The embeddings, overrides and isolates (U+202A-202E, U+2066-2069) and the directional
    // marks (U+200E, U+200F, U+061C).
    static constexpr bool isBidiControl(char16_t c)
    {
        return (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069) || c == 0x200e ||
               c == 0x200f || c == 0x061c;
    }

    // The text without its bidirectional controls, cut after `maxLength` characters (never
    // inside a surrogate pair). A text that needs neither is returned as it is, not copied.
    static QString of(const QString& text, qsizetype maxLength = ShownText::maxLength);
};

} // namespace kq
