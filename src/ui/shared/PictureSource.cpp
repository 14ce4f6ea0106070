/*
 * Holds the installed source in one function-local QPointer, so installed() returns null once that
 * object is destroyed; install(nullptr) clears it.
 */
#include "PictureSource.h"

#include <QPointer>

namespace kq {

namespace {
QPointer<PictureSource>& current()
{
    static QPointer<PictureSource> source;
    return source;
}
} // namespace

PictureSource* PictureSource::installed()
{
    return current();
}

void PictureSource::install(PictureSource* source)
{
    current() = source;
}

} // namespace kq
