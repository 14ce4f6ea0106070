/*
 * Implements the directory's shared search rule: trimming a query at both ends, folding names for
 * case- and accent-blind matching, collecting numeric characters and building the name collator.
 * entryMatches needs the query in both forms: folded for names, trimmed for extensions.
 */
#include "session/DirectorySearch.h"

#include "data/DirectoryContactQuery.h"

#include <QLocale>

namespace kq {

namespace {

bool isTrimmed(QChar c)
{
    // A tab is a control character, not a Unicode space separator, so it is tested apart; line
    // breaks are neither and stay.
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

} // namespace

QString DirectorySearch::trimmed(const QString& query)
{
    qsizetype from = 0;
    qsizetype to = query.size();
    while (from < to && isTrimmed(query.at(from)))
        ++from;
    // Stopping at `from` means an all-space query yields an empty string.
    while (to > from && isTrimmed(query.at(to - 1)))
        --to;
    return query.mid(from, to - from);
}

QString DirectorySearch::folded(const QString& text)
{
    return DirectoryContactQuery::folded(text);
}

QString DirectorySearch::numericCharacters(const QString& text)
{
    QList<char32_t> numeric;
    for (const char32_t c : text.toUcs4())
        if (QChar::isNumber(c))
            numeric.append(c);
    return QString::fromUcs4(numeric.constData(), numeric.size());
}

QCollator DirectorySearch::nameOrder()
{
    // The C locale has no collation: names would sort by code point, "anna" after "Zoe" and
    // "10" before "9". Its users get the common Latin order instead.
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator{locale};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);
    return collator;
}

bool DirectorySearch::entryMatches(const QString& foldedName, const QString& extension,
                                   const QString& trimmedQuery, const QString& foldedQuery)
{
    if (trimmedQuery.isEmpty())
        return true;
    // Extensions compare against the unfolded query as a prefix, so "12" finds "1234" but not
    // "5123".
    return foldedName.contains(foldedQuery) ||
           (!extension.isEmpty() && extension.startsWith(trimmedQuery));
}

} // namespace kq
