// The document libraries' module (and the tests, which have its code inside): the table of DocLibs.h.
#include "platform/DocLibs.h"

#include <QtGlobal>

extern "C" Q_DECL_EXPORT const platform::DocLibs* orloDocLibs()
{
    static const platform::DocLibs table = [] {
        platform::DocLibs t;
        platform::doclibs::addQpdf(t);
        platform::doclibs::addPoppler(t);
        platform::doclibs::addHeif(t);
        platform::doclibs::addJpeg(t);
        platform::doclibs::addTesseract(t);
        platform::doclibs::addZip(t);
        return t;
    }();
    return &table;
}
