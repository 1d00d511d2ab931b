#pragma once

#include "PageWords.h"

#include <QList>
#include <QString>
#include <QStringList>

// What the tests of converted documents' pages share (DocPagesTest.cpp, DocReadBackTest.cpp): their
// fixture and the pieces of the documents they write.
class DocPages : public fixtures::ConvertingTest {};

namespace docpages {

inline const QString kXml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");

// The cells of a Word table row, one paragraph of text each.
inline QString wordCells(const QStringList& texts)
{
    QString out;
    for (const QString& t : texts)
        out += QStringLiteral("<w:tc><w:p><w:r><w:t>%1</w:t></w:r></w:p></w:tc>").arg(t);
    return out;
}

// The grid of a Word table, its columns `twips` wide.
inline QString gridOf(const QList<int>& twips)
{
    QString out;
    for (const int t : twips)
        out += QStringLiteral("<w:gridCol w:w=\"%1\"/>").arg(t);
    return out;
}

} // namespace docpages
