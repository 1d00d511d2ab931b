// The document libraries' module (and the tests, which have its code inside): the table of DocLibs.h.
#include "platform/DocLibs.h"

#include <QtGlobal>

extern "C" Q_DECL_EXPORT platform::ModuleAnswer orloDocsModule()
{
    namespace doclibs = platform::doclibs;
    static const platform::DocLibs table{
        .qpdf = doclibs::qpdf(),
        .poppler = doclibs::poppler(),
        .heif = doclibs::heif(),
        .jpeg = doclibs::jpeg(),
        .zip = doclibs::zip(),
    };
    return platform::answerWith(table);
}
