#pragma once

#include <QList>
#include <QMap>
#include <QString>

#include <concepts>
#include <optional>
#include <tuple>
#include <utility>

// Equality of the live records: texts are equal when canonically equivalent (the server may
// send a name composed one time and decomposed the next; that is no change to redraw), numbers by
// value, lists element by element in order, maps by key regardless of order.
namespace kq::live {

// Canonical equivalence: equal NFC forms.
bool sameText(const QString& a, const QString& b);

inline bool same(const QString& a, const QString& b)
{
    return sameText(a, b);
}
template <class T> bool same(const T& a, const T& b);
template <class T> bool same(const std::optional<T>& a, const std::optional<T>& b);
template <class T> bool same(const QList<T>& a, const QList<T>& b);
template <class T> bool same(const QMap<QString, T>& a, const QMap<QString, T>& b);

// Records and enumerations: their own operator==.
template <class T> bool same(const T& a, const T& b)
{
    return a == b;
}

template <class T> bool same(const std::optional<T>& a, const std::optional<T>& b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || same(*a, *b);
}

template <class T> bool same(const QList<T>& a, const QList<T>& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (!same(a.at(i), b.at(i)))
            return false;
    return true;
}

template <class T> bool same(const QMap<QString, T>& a, const QMap<QString, T>& b)
{
    if (a.size() != b.size())
        return false;
    QMap<QString, const T*> canonical;
    for (auto it = b.begin(); it != b.end(); ++it)
        canonical.insert(it.key().normalized(QString::NormalizationForm_C), &it.value());
    for (auto it = a.begin(); it != a.end(); ++it) {
        const T* other = canonical.value(it.key().normalized(QString::NormalizationForm_C));
        if (!other || !same(it.value(), *other))
            return false;
    }
    return true;
}

// Field by field over two std::tie() tuples of one record type.
template <class... A> bool sameFields(const std::tuple<A...>& a, const std::tuple<A...>& b)
{
    return [&]<std::size_t... I>(std::index_sequence<I...>)
    {
        return (same(std::get<I>(a), std::get<I>(b)) && ...);
    }
    (std::index_sequence_for<A...>{});
}

} // namespace kq::live
