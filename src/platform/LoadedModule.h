#pragma once

#include "kq/Version.h"

#include <QString>

#include <cstdint>
#include <type_traits>

namespace kq {

// The app's modules: shared objects it loads on first use rather than links, so that their
// libraries cost nothing until a feature needs them (call audio, voicemail playback), and the
// helper programs installed beside them (the address book's). A module is looked for in
// $PALVOX_KQ_MODULE_DIR when set, then beside the app (a build tree), then where it is
// installed, relative to the app's folder. Once loaded it stays loaded until the process ends.
namespace loadedModule {

// The file of the module or helper called `fileName` ("libkq_audio.so").
QString path(const QString& fileName);

// Where every module's entry table starts. A module exports one symbol, `kq_module`: a
// standard-layout table whose first member is this header, followed by its entry points. The
// entries pass the app's own C++ types, so the app takes a module only when its header matches
// the app's own: a module of another release (a package upgraded under the running app) or of
// another kind is refused with the reason, never called.
struct Header {
    // Bumped when the layout of any table, or of a type an entry passes, changes; also
    // guarded by the app's version below.
    std::uint32_t abi;
    // sizeof the table, as the module was built.
    std::uint32_t size;
    // The module's kind ("sip", "audio", "playback").
    const char* kind;
    // The app's version the module was built with.
    const char* version;
};

inline constexpr std::uint32_t abi = 1;

// The header a module of `kind` puts at the start of its table of type Table.
template <typename Table>
constexpr Header header(const char* kind)
{
    return Header{abi, sizeof(Table), kind, PALVOX_VERSION};
}

// The entry table of the module at `modulePath`, loading it on the first call; any thread. Null
// when the module does not load or its header is not this app's for `kind`, with a warning
// and the reason in `error` when given ("the <what> module did not load: ...").
const void* entries(const QString& modulePath, const char* kind, std::uint32_t size,
                    const QString& what, QString* error = nullptr);

template <typename Table>
const Table* entries(const QString& modulePath, const char* kind, const QString& what,
                     QString* error = nullptr)
{
    static_assert(std::is_standard_layout_v<Table>, "a module's table starts with its Header");
    return static_cast<const Table*>(entries(modulePath, kind, sizeof(Table), what, error));
}

} // namespace loadedModule

} // namespace kq
