/*
 * Keeps page furniture as an unsorted list of sections on a child object of the document, created
 * by the first setFurniture call. Readers sort that list by the cursors' present positions on each
 * call, so edits to the text need no bookkeeping here. The lookups hand out pointers into the
 * list, so a later setFurniture on the same document can leave them dangling.
 */
#include "documents/PageFurniture.h"

#include "documents/PageFrames.h"

#include <QObject>
#include <QTextCursor>
#include <algorithm>

namespace OfficeCore {

namespace {

struct Section {
    QTextCursor start; // a cursor, so the position follows the document's edits
    PageFurniture furniture;
};

// The furniture rides on the document as a child object, so it follows the document wherever the
// document goes and is freed with it, without changing what the readers return.
class FurnitureHolder : public QObject {
public:
    explicit FurnitureHolder(QObject* parent) : QObject(parent)
    {
        setObjectName(QStringLiteral("pageFurniture"));
    }
    std::vector<Section> sections;

    // The sections by their present start.
    std::vector<const Section*> ordered() const
    {
        std::vector<const Section*> out;
        out.reserve(sections.size());
        for (const Section& s : sections)
            out.push_back(&s);
        // Edits can bring two starts to the same position; the stable sort then keeps them in the
        // order they were attached, and furniture() picks the later one.
        std::stable_sort(out.begin(), out.end(), [](const Section* a, const Section* b) {
            return a->start.position() < b->start.position();
        });
        return out;
    }
};

FurnitureHolder* holderOf(const QTextDocument& doc)
{
    // The class has no Q_OBJECT, so findChild cannot tell it from other QObject children by type;
    // the object name alone singles it out, and must match the constructor's.
    return doc.findChild<FurnitureHolder*>(QStringLiteral("pageFurniture"), Qt::FindDirectChildrenOnly);
}

bool storyHasText(const std::shared_ptr<QTextDocument>& doc)
{
    // A document without characters still counts when frames are attached to it.
    return doc && (!doc->isEmpty() || !frames(*doc).isEmpty());
}

} // namespace

bool PageFurniture::isEmpty() const
{
    // Page numbering is not looked at: a section that sets only its numbers is empty here, so
    // furniture() gives null for it while sections() still lists it.
    return !header && !footer && !firstHeader && !firstFooter && !evenHeader && !evenFooter;
}

bool PageFurniture::hasText() const
{
    return storyHasText(header) || storyHasText(footer) || storyHasText(firstHeader) ||
           storyHasText(firstFooter) || storyHasText(evenHeader) || storyHasText(evenFooter);
}

const QTextDocument* PageFurniture::headerFor(int page, bool firstOfSection) const
{
    // First page wins over even: page 4 opening a section takes firstHeader, else evenHeader, else
    // header. The tests are for null, so an empty document is returned and keeps the page blank.
    if (firstOfSection && firstHeader)
        return firstHeader.get();
    if (page % 2 == 0 && evenHeader)
        return evenHeader.get();
    return header.get();
}

const QTextDocument* PageFurniture::footerFor(int page, bool firstOfSection) const
{
    if (firstOfSection && firstFooter)
        return firstFooter.get();
    if (page % 2 == 0 && evenFooter)
        return evenFooter.get();
    return footer.get();
}

void setFurniture(QTextDocument& doc, PageFurniture furniture, int position)
{
    FurnitureHolder* holder = holderOf(doc);
    if (!holder)
        holder = new FurnitureHolder(&doc);
    auto& list = holder->sections;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const Section& s) { return s.start.position() == position; }),
               list.end());
    QTextCursor start(&doc);
    // characterCount includes the closing paragraph mark: a text of 5 letters counts 6, so
    // position 9 becomes 5.
    start.setPosition(std::clamp(position, 0, std::max(0, doc.characterCount() - 1)));
    start.setKeepPositionOnInsert(true); // text put in where the section begins belongs to it
    list.push_back({start, std::move(furniture)});
}

const PageFurniture* furniture(const QTextDocument& doc, int position)
{
    const FurnitureHolder* holder = holderOf(doc);
    if (!holder)
        return nullptr;
    const PageFurniture* found = nullptr;
    // With starts at 0, 40 and 90, position 60 stops at 90 and keeps the section at 40.
    for (const Section* s : holder->ordered()) {
        if (s->start.position() > position)
            break;
        found = &s->furniture;
    }
    // An empty section gives null rather than falling back to the one before it.
    return found && !found->isEmpty() ? found : nullptr;
}

QList<SectionFurniture> sections(const QTextDocument& doc)
{
    QList<SectionFurniture> out;
    if (const FurnitureHolder* holder = holderOf(doc)) {
        for (const Section* s : holder->ordered())
            out.append({s->start.position(), &s->furniture});
    }
    return out;
}

bool hasText(const QTextDocument& doc)
{
    if (!doc.isEmpty() || !frames(doc).isEmpty())
        return true;
    const FurnitureHolder* holder = holderOf(doc);
    return holder && std::any_of(holder->sections.begin(), holder->sections.end(),
                                 [](const Section& s) { return s.furniture.hasText(); });
}

} // namespace OfficeCore
