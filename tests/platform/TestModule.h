#pragma once

#include "platform/LoadedModule.h"

// The entry table of the loader's test modules (TestModule.cpp).
struct TestModuleEntries {
    kq::loadedModule::Header header;
    int (*answer)();
};
