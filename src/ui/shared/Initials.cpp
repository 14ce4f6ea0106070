#include "Initials.h"

#include <QList>

namespace kq {

QString initials(const QString& name)
{
    QString firsts;
    int words = 0;
    bool inWord = false;
    for (const char32_t c : name.toUcs4()) {
        if (words == 2)
            break;
        const bool letter = QChar::isLetter(c);
        if (letter && !inWord) {
            firsts += QString::fromUcs4(&c, 1);
            ++words;
        }
        inWord = letter;
    }
    // Full case mapping: one letter can become two ("ß" gives "SS").
    return firsts.isEmpty() ? QStringLiteral("#") : firsts.toUpper();
}

} // namespace kq
