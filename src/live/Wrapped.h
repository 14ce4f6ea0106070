#pragma once

#include "data/JsonReader.h"

namespace kq::live {

// A snapshot's or delta's payload under the frame's "data" key (required, never null).
template <class T> struct Wrapped {
    T data{};

    static Wrapped read(const JsonReader& r) { return {r.record<T>(QStringLiteral("data"))}; }
    bool operator==(const Wrapped& other) const { return data == other.data; }
};

} // namespace kq::live
