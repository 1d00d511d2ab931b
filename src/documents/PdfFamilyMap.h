#pragma once

#include <QFont>
#include <QHash>
#include <QString>
#include <QStringList>

class QTextDocument;

// The typefaces of a document as the paged PDF writer draws them. Runs on the writer's thread.
namespace OfficeCore::pdfwriting {

// Families as they will be drawn: installed ones stay; Chinese typefaces of other systems become the
// Noto CJK SC family of their style; other missing ones become what the font system would substitute,
// so that Latin text keeps a Latin face. The Simplified Chinese sans family closes every list, so CJK
// characters never fall to a Japanese or Korean variant.
class FamilyMap {
public:
    QStringList map(const QStringList& families);

    // Every family the map has handed out.
    QStringList used() const;

private:
    QString one(const QString& family);

    QHash<QString, QString> cache_;
};

// Maps every family of the document through `map`.
void mapFonts(QTextDocument& doc, FamilyMap& map);

} // namespace OfficeCore::pdfwriting
