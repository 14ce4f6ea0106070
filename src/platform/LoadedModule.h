#pragma once

#include <QString>

namespace kq {

// The app's modules: shared objects it loads on first use rather than links, so that their
// libraries cost nothing until a feature needs them (call audio, voicemail playback), and the
// helper programs installed beside them (the address book's). A module is looked for in
// $PALVOX_KQ_MODULE_DIR when set, then beside the app (a build tree), then where it is
// installed, relative to the app's folder. Once loaded it stays loaded until the process ends.
namespace loadedModule {

// The file of the module or helper called `fileName` ("libkq_audio.so").
QString path(const QString& fileName);

// The exported function `symbol` of the module at `modulePath`, loading the module on the first
// call; any thread. Null when the module or the function is missing, with a warning, and the
// loader's reason in `error` when given ("the <what> module did not load: ...").
using Function = void (*)();
Function resolve(const QString& modulePath, const char* symbol, const QString& what,
                 QString* error = nullptr);

} // namespace loadedModule

} // namespace kq
