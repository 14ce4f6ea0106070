// A module for the loader's test: with this app's table (kq_test_module), with the table of
// another version (KQ_TEST_MODULE_VERSION) or of another layout (KQ_TEST_MODULE_ABI), or
// without any (KQ_TEST_MODULE_BARE).
#include "TestModule.h"

#include <QtGlobal>

namespace {

int answer()
{
    return 42;
}

} // namespace

#if defined(KQ_TEST_MODULE_BARE)
extern "C" Q_DECL_EXPORT int kq_test_answer()
{
    return answer();
}
#else
namespace {

constexpr kq::loadedModule::Header header()
{
    kq::loadedModule::Header made = kq::loadedModule::header<TestModuleEntries>("test");
#if defined(KQ_TEST_MODULE_VERSION)
    made.version = KQ_TEST_MODULE_VERSION;
#endif
#if defined(KQ_TEST_MODULE_ABI)
    made.abi = KQ_TEST_MODULE_ABI;
#endif
    return made;
}

} // namespace

extern "C" Q_DECL_EXPORT const TestModuleEntries kq_module{header(), answer};
#endif
