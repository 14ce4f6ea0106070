#pragma once

#include <QCollator>
#include <QString>

namespace kq {

// The one search rule of the directory lists (the directory screen, the colleague picker and
// the transfer sheet) and of the address-book contacts shown beside them.
class DirectorySearch {
public:
    // Without the spaces (every Unicode space separator) and tabs at both ends; line breaks stay.
    static QString trimmed(const QString& query);
    // Lower-cased and without combining marks, so "José" is found by "jose" and "JOSE".
    static QString folded(const QString& text);
    // The numeric characters of a text (of any script), in their order.
    static QString numericCharacters(const QString& text);
    // The name order of the lists: case-insensitive, locale-aware, digit runs by their value.
    static QCollator nameOrder();

    // A directory entry passes a trimmed query when the query is empty, its folded name contains
    // the folded query, or its extension begins with the query exactly.
    static bool entryMatches(const QString& foldedName, const QString& extension,
                             const QString& trimmedQuery, const QString& foldedQuery);
    // A contact needs at least this many digits in the query to be found by number.
    static constexpr qsizetype contactDigits = 3;
};

} // namespace kq
