#pragma once

#include "documents/TabStops.h"
#include "documents/TextStyles.h"

#include <QHash>
#include <QList>
#include <QTextDocument>
#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

// What the two XML readers of word-processing text (WordprocessingML and OpenDocument) share.
namespace OfficeCore::readers {

// The stories a reader is inside. A note, a text box or a frame interrupts the story around it (the
// body, a cell, a header, another box); the reader keeps the state of the story it reads in one
// `Story` value, sets it aside on entering the inner story, and takes it up again where it stopped
// when the element that held the inner story ends.
template <typename Story> class StoryStack {
public:
    // Sets `current` aside until the end of the element at `depth`.
    void enter(int depth, const Story& current) { saved_.append({depth, current}); }

    // At the end of the element at `depth`: when it held an inner story, gives back the story that
    // story interrupted and says so.
    bool leave(int depth, Story& current)
    {
        if (saved_.isEmpty() || saved_.last().depth != depth)
            return false;
        current = saved_.takeLast().story;
        return true;
    }

private:
    struct Saved {
        int depth;
        Story story;
    };
    QList<Saved> saved_;
};

// A reader walks a story with one small method per element, found in a table from element to
// handler. A handler returns true when it read the element to its end tag, false when the walk goes
// on into the element's children; it is handed the element's name and what else the walker passes.
template <typename Walker, typename... Args> struct ElementHandler {
    QStringView name;
    bool (Walker::*handle)(QStringView name, Args... args);
    const QString* ns = nullptr; // nothing: any namespace the walker reads (it checks that first)
};

// Runs the handler of the element `name` in namespace `ns` that `table` names, if any; false when
// there is none, so the walk goes on into the element.
template <typename Walker, typename... Args, typename... Passed>
bool handleElement(const QList<ElementHandler<Walker, Args...>>& table, Walker& walker, QStringView ns,
                   QStringView name, Passed&&... passed)
{
    const auto handler = std::find_if(table.begin(), table.end(), [ns, name](const auto& h) {
        return h.name == name && (!h.ns || *h.ns == ns);
    });
    return handler != table.end() && (walker.*handler->handle)(name, std::forward<Passed>(passed)...);
}

// The chain of the style named `name`, from its root ancestor down, each style naming its parent in
// `parent`; at most 32 steps, so a loop in the chain ends there.
template <typename Style>
QList<const Style*> styleChain(const QHash<QString, Style>& styles, QString name, QString Style::*parent)
{
    QList<const Style*> out;
    while (!name.isEmpty() && out.size() < 32) {
        const auto it = styles.constFind(name);
        if (it == styles.constEnd())
            break;
        out.prepend(&*it);
        name = (*it).*parent;
    }
    return out;
}

// A list item's marker: before a tab (the item's text starts at the next stop), or followed by a
// blank or by nothing.
inline void addListMarker(StyledTextBuilder& out, const QString& marker, const RunStyle& style, bool tab,
                          bool blank)
{
    if (tab)
        out.addMarker(marker, style);
    else
        out.addText(blank ? marker + u' ' : marker, style);
}

// The document a story builder made, with the document's default tab stops when it states them.
inline std::unique_ptr<QTextDocument> finishedWithTabs(StyledTextBuilder& out,
                                                       std::optional<double> tabDistance)
{
    auto doc = out.finish();
    if (tabDistance && *tabDistance > 0)
        setDefaultTabDistance(*doc, *tabDistance);
    return doc;
}

} // namespace OfficeCore::readers
