#include "office/PageFurniture.h"

#include <QObject>

namespace OfficeCore {

namespace {

// The furniture rides on the document as a child object, so it follows the document wherever the
// document goes and is freed with it, without changing what the readers return.
class FurnitureHolder : public QObject {
public:
    FurnitureHolder(PageFurniture furniture, QObject* parent)
        : QObject(parent), value(std::move(furniture))
    {
        setObjectName(QStringLiteral("pageFurniture"));
    }
    PageFurniture value;
};

FurnitureHolder* holderOf(const QTextDocument& doc)
{
    return doc.findChild<FurnitureHolder*>(QStringLiteral("pageFurniture"), Qt::FindDirectChildrenOnly);
}

} // namespace

bool PageFurniture::isEmpty() const
{
    return !header && !footer && !firstHeader && !firstFooter && !evenHeader && !evenFooter;
}

const QTextDocument* PageFurniture::headerFor(int page) const
{
    if (page == 1 && firstHeader)
        return firstHeader.get();
    if (page % 2 == 0 && evenHeader)
        return evenHeader.get();
    return header.get();
}

const QTextDocument* PageFurniture::footerFor(int page) const
{
    if (page == 1 && firstFooter)
        return firstFooter.get();
    if (page % 2 == 0 && evenFooter)
        return evenFooter.get();
    return footer.get();
}

void setFurniture(QTextDocument& doc, PageFurniture furniture)
{
    delete holderOf(doc);
    if (!furniture.isEmpty())
        new FurnitureHolder(std::move(furniture), &doc);
}

const PageFurniture* furniture(const QTextDocument& doc)
{
    const FurnitureHolder* holder = holderOf(doc);
    return holder ? &holder->value : nullptr;
}

} // namespace OfficeCore
