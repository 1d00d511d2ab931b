// Modules that are not this build's document module, for the tests of how the program meets them. By
// default, one of an earlier shape: its entry hands over a bare table that the program must never call.
// With FAKE_VERSION and FAKE_TABLE_SIZE, one of the present shape answering with that version and table
// size. With FAKE_NEEDS, one that needs a library that is not there when it is loaded.
#if defined(FAKE_VERSION)
#include "ModuleVersion.h"
#include "platform/DocLibs.h"

extern "C" __attribute__((visibility("default"))) platform::ModuleAnswer orloDocsModule()
{
    static const char table[FAKE_TABLE_SIZE] = {};
    return {FAKE_VERSION, FAKE_TABLE_SIZE, table};
}
#elif defined(FAKE_NEEDS)
int orloGoneLibrary();

extern "C" __attribute__((visibility("default"))) int orloDocsModule()
{
    return orloGoneLibrary();
}
#else
// An earlier build's entry: a table of functions, here all of them null.
extern "C" __attribute__((visibility("default"))) const void* orloDocLibs()
{
    static void* table[16] = {};
    return static_cast<const void*>(table);
}
#endif
