// Reading a document for the document tools, the way they read a file they are given. One entry
// point for every format: the file's extension (FUZZ_DOCUMENT_EXTENSION, set per target) picks the
// readers, as it does for the tools.
#include "FuzzSupport.h"
#include "documents/DocReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::start();
    OfficeCore::read(fuzzsupport::inputFile(data, size, QStringLiteral("input." FUZZ_DOCUMENT_EXTENSION)));
    return 0;
}
