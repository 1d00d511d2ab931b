// Only the std::shared_ptr interfaces of qpdf are used.
#define POINTERHOLDER_TRANSITION 4

#include "platform/PdfNavigation.h"

#include <qpdf/QPDFNameTreeObjectHelper.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageLabelDocumentHelper.hh>

namespace platform {

namespace {

// Nesting followed in outlines and in the objects copied; deeper is junk.
constexpr int kMaxDepth = 64;
// Outline entries looked at in one source.
constexpr size_t kMaxOutlineItems = 200000;

using Handle = QPDFObjectHandle;

// The array of a destination (given as an array or as a dictionary holding it under /D).
Handle destArray(Handle dest)
{
    if (dest.isDictionary())
        dest = dest.getKey("/D");
    return dest.isArray() && dest.getArrayNItems() > 0 ? dest : Handle::newNull();
}

// Calls `take` for each item of an outline level and below, each once.
template <typename Take> void eachOutlineItem(const Handle& first, Take take)
{
    std::set<QPDFObjGen> seen;
    std::vector<Handle> pending{first};
    while (!pending.empty() && seen.size() < kMaxOutlineItems) {
        Handle item = pending.back();
        pending.pop_back();
        if (!item.isDictionary() || (item.isIndirect() && !seen.insert(item.getObjGen()).second))
            continue;
        take(item);
        pending.push_back(item.getKey("/Next"));
        pending.push_back(item.getKey("/First"));
    }
}

std::string freeName(const std::string& name, const std::map<std::string, Handle>& taken)
{
    if (!taken.count(name))
        return name;
    for (int n = 2;; ++n) {
        std::string candidate = name + "-" + std::to_string(n);
        if (!taken.count(candidate))
            return candidate;
    }
}

} // namespace

struct PdfNavigation::Source {
    QPDF* pdf = nullptr;
    std::map<int, Handle> firstCopy;                // page index → its first copy
    std::map<std::string, std::string> keptStrings; // names of its tree kept → their new names
    std::map<std::string, std::string> keptNames;   // names of its /Dests dictionary kept → new names
};

PdfNavigation::PdfNavigation(QPDF& out, CanCopy canCopy) : out_(out), canCopy_(std::move(canCopy)) {}
PdfNavigation::~PdfNavigation() = default;

// Indirect objects through qpdf's copier (each copied once, and only those it can copy), direct ones
// rebuilt here, since only indirect objects can be copied across documents.
Handle PdfNavigation::copy(Handle foreign, int depth)
{
    if (depth > kMaxDepth)
        return Handle::newNull();
    if (foreign.isIndirect())
        return canCopy_(foreign) ? out_.copyForeignObject(foreign) : Handle::newNull();
    if (foreign.isArray()) {
        Handle array = Handle::newArray();
        for (Handle& item : foreign.getArrayAsVector())
            array.appendItem(copy(item, depth + 1));
        return array;
    }
    if (foreign.isDictionary()) {
        Handle dict = Handle::newDictionary();
        for (const std::string& key : foreign.getKeys())
            dict.replaceKey(key, copy(foreign.getKey(key), depth + 1));
        return dict;
    }
    return Handle::parse(foreign.unparse());
}

void PdfNavigation::prepareSource(QPDF& source, const std::vector<QPDFPageObjectHelper>& pages)
{
    std::map<QPDFObjGen, int> index;
    for (size_t i = 0; i < pages.size(); ++i)
        index.emplace(QPDFPageObjectHelper(pages[i]).getObjectHandle().getObjGen(), int(i));
    // A page that is not in the document becomes no page at all.
    const auto number = [&index](const Handle& dest) {
        Handle array = destArray(dest);
        Handle page = array.isArray() ? array.getArrayItem(0) : Handle::newNull();
        if (!page.isIndirect())
            return;
        const auto found = index.find(page.getObjGen());
        array.setArrayItem(0, found == index.end() ? Handle::newNull() : Handle::newInteger(found->second));
    };
    const auto numberAction = [&number](Handle action) {
        for (int hops = 0; action.isDictionary() && hops < kMaxDepth; ++hops) {
            if (action.getKey("/S").isNameAndEquals("/GoTo"))
                number(action.getKey("/D"));
            action = action.getKey("/Next");
        }
    };
    const auto numberItem = [&](Handle item) {
        number(item.getKey("/Dest"));
        numberAction(item.getKey("/A"));
    };
    for (QPDFPageObjectHelper page : pages) {
        Handle annotations = page.getObjectHandle().getKey("/Annots");
        if (annotations.isArray())
            for (Handle& a : annotations.getArrayAsVector())
                if (a.isDictionary())
                    numberItem(a);
    }
    Handle root = source.getRoot();
    Handle outlines = root.getKey("/Outlines");
    if (outlines.isDictionary())
        eachOutlineItem(outlines.getKey("/First"), numberItem);
    Handle names = root.getKey("/Names");
    if (names.isDictionary() && names.getKey("/Dests").isDictionary())
        for (auto& [key, value] : QPDFNameTreeObjectHelper(names.getKey("/Dests"), source).getAsMap())
            number(value);
    Handle dests = root.getKey("/Dests");
    if (dests.isDictionary())
        for (const std::string& key : dests.getKeys())
            number(dests.getKey(key));
}

PdfNavigation::Source& PdfNavigation::sourceOf(QPDF& pdf)
{
    for (auto& s : sources_)
        if (s->pdf == &pdf)
            return *s;
    sources_.push_back(std::make_unique<Source>());
    sources_.back()->pdf = &pdf;
    return *sources_.back();
}

void PdfNavigation::pageCopied(QPDF& source, int index, QPDFObjectHandle copy)
{
    Source& s = sourceOf(source);
    copied_.push_back({&s, index, copy});
    s.firstCopy.emplace(index, copy);
}

// Points a copied destination at the copy of its page; false when that page was left out.
bool PdfNavigation::resolveDest(Source& source, const Handle& dest)
{
    Handle array = destArray(dest);
    if (!array.isArray())
        return false;
    Handle page = array.getArrayItem(0);
    if (page.isDictionary())
        return true; // pointed already
    if (!page.isInteger())
        return false;
    const auto copy = source.firstCopy.find(int(page.getIntValue()));
    if (copy == source.firstCopy.end())
        return false;
    array.setArrayItem(0, copy->second);
    return true;
}

void PdfNavigation::collectNames(Source& source)
{
    Handle root = source.pdf->getRoot();
    const auto keep = [&](const std::string& key, const Handle& value, std::map<std::string, Handle>& names,
                          std::map<std::string, std::string>& kept) {
        Handle copied = copy(value);
        if (!resolveDest(source, copied))
            return;
        const std::string name = freeName(key, names);
        names[name] = copied;
        kept[key] = name;
    };
    Handle tree = root.getKey("/Names");
    if (tree.isDictionary() && tree.getKey("/Dests").isDictionary())
        for (auto& [key, value] : QPDFNameTreeObjectHelper(tree.getKey("/Dests"), *source.pdf).getAsMap())
            keep(key, value, stringNames_, source.keptStrings);
    Handle dests = root.getKey("/Dests");
    if (dests.isDictionary())
        for (const std::string& key : dests.getKeys())
            keep(key.substr(1), dests.getKey(key), nameNames_, source.keptNames);
}

// The destination `dest` of `source` in the new document: a copy pointing at the page's copy (or, with
// `inPlace`, the destination itself, changed so), or the name it goes by now; null when its page was
// left out.
Handle PdfNavigation::targetOf(Source& source, Handle dest, bool inPlace)
{
    if (dest.isString()) {
        const auto kept = source.keptStrings.find(dest.getUTF8Value());
        return kept == source.keptStrings.end() ? Handle::newNull() : Handle::newUnicodeString(kept->second);
    }
    if (dest.isName()) {
        const auto kept = source.keptNames.find(dest.getName().substr(1));
        return kept == source.keptNames.end() ? Handle::newNull() : Handle::newName("/" + kept->second);
    }
    Handle target = inPlace ? dest : copy(dest);
    return resolveDest(source, target) ? target : Handle::newNull();
}

// A link to a page left out goes; another annotation that would go there (a button, say) stays without
// its target.
void PdfNavigation::fixLinks(Source& source, Handle page)
{
    Handle annotations = page.getKey("/Annots");
    if (!annotations.isArray())
        return;
    Handle kept = Handle::newArray();
    bool dropped = false;
    for (Handle& a : annotations.getArrayAsVector()) {
        bool pointing = true;
        if (a.isDictionary() && a.hasKey("/Dest")) {
            Handle target = targetOf(source, a.getKey("/Dest"), true);
            pointing = !target.isNull();
            a.replaceKey("/Dest", target);
        }
        Handle action = a.isDictionary() ? a.getKey("/A") : Handle::newNull();
        if (pointing && action.isDictionary() && action.getKey("/S").isNameAndEquals("/GoTo")) {
            Handle target = targetOf(source, action.getKey("/D"), true);
            pointing = !target.isNull();
            action.replaceKey("/D", target);
        }
        if (pointing) {
            kept.appendItem(a);
        } else if (a.getKey("/Subtype").isNameAndEquals("/Link")) {
            dropped = true;
        } else {
            a.removeKey("/Dest");
            a.removeKey("/A");
            kept.appendItem(a);
        }
    }
    if (dropped)
        page.replaceKey("/Annots", kept);
}

namespace {

// Makes `kids` the children of `parent`, in order.
void link(Handle parent, std::vector<Handle> kids)
{
    if (kids.empty())
        return;
    parent.replaceKey("/First", kids.front());
    parent.replaceKey("/Last", kids.back());
    for (size_t i = 0; i < kids.size(); ++i) {
        kids[i].replaceKey("/Parent", parent);
        if (i > 0)
            kids[i].replaceKey("/Prev", kids[i - 1]);
        if (i + 1 < kids.size())
            kids[i].replaceKey("/Next", kids[i + 1]);
    }
}

bool isOpen(Handle item)
{
    return item.getKey("/Count").isInteger() && item.getKey("/Count").getIntValue() > 0;
}

// The entries an open `item` shows below it; its /Count set to that, negative when it is closed.
int countVisible(Handle item, int depth = 0)
{
    int visible = 0;
    for (Handle kid = item.getKey("/First"); kid.isDictionary() && depth < kMaxDepth;
         kid = kid.getKey("/Next")) {
        const int below = countVisible(kid, depth + 1);
        visible += 1 + (isOpen(kid) ? below : 0);
    }
    if (visible == 0)
        item.removeKey("/Count");
    else
        item.replaceKey("/Count", Handle::newInteger(isOpen(item) ? visible : -visible));
    return visible;
}

} // namespace

Handle PdfNavigation::copyOutline(Source& source, Handle item, int depth, std::set<QPDFObjGen>& seen)
{
    if (depth > kMaxDepth || !item.isDictionary() || seen.size() >= kMaxOutlineItems ||
        (item.isIndirect() && !seen.insert(item.getObjGen()).second))
        return Handle::newNull();
    std::vector<Handle> kids;
    for (Handle kid = item.getKey("/First"); kid.isDictionary(); kid = kid.getKey("/Next")) {
        if (kid.isIndirect() && seen.count(kid.getObjGen()))
            break;
        Handle copy = copyOutline(source, kid, depth + 1, seen);
        if (!copy.isNull())
            kids.push_back(copy);
    }
    Handle entry = Handle::newDictionary();
    entry.replaceKey("/Title", copy(item.getKey("/Title")));
    Handle dest = item.getKey("/Dest");
    Handle action = item.getKey("/A");
    if (!dest.isNull() || (action.isDictionary() && action.getKey("/S").isNameAndEquals("/GoTo"))) {
        Handle target = targetOf(source, dest.isNull() ? action.getKey("/D") : dest, false);
        // Its page was left out: it stays only as the heading of entries that were not.
        if (target.isNull() && kids.empty())
            return Handle::newNull();
        if (!target.isNull())
            entry.replaceKey("/Dest", target);
    } else if (action.isDictionary()) {
        entry.replaceKey("/A", copy(action));
    }
    for (const char* key : {"/C", "/F"})
        if (item.hasKey(key))
            entry.replaceKey(key, copy(item.getKey(key)));
    entry.replaceKey("/Count", Handle::newInteger(isOpen(item) ? 1 : -1));
    Handle made = out_.makeIndirectObject(entry);
    link(made, kids);
    return made;
}

void PdfNavigation::writeOutlines()
{
    std::vector<Handle> top;
    for (auto& source : sources_) {
        std::set<QPDFObjGen> seen;
        Handle outlines = source->pdf->getRoot().getKey("/Outlines");
        if (!outlines.isDictionary())
            continue;
        for (Handle item = outlines.getKey("/First"); item.isDictionary(); item = item.getKey("/Next")) {
            if (item.isIndirect() && seen.count(item.getObjGen()))
                break;
            Handle copy = copyOutline(*source, item, 0, seen);
            if (!copy.isNull())
                top.push_back(copy);
        }
    }
    if (top.empty())
        return;
    Handle root = out_.makeIndirectObject(Handle::parse("<< /Type /Outlines >>"));
    link(root, top);
    int visible = 0;
    for (Handle& item : top) {
        const int below = countVisible(item);
        visible += 1 + (isOpen(item) ? below : 0);
    }
    root.replaceKey("/Count", Handle::newInteger(visible));
    out_.getRoot().replaceKey("/Outlines", root);
}

void PdfNavigation::writeNames()
{
    if (!stringNames_.empty()) {
        QPDFNameTreeObjectHelper tree = QPDFNameTreeObjectHelper::newEmpty(out_);
        for (auto& [name, dest] : stringNames_)
            tree.insert(name, dest);
        Handle names = out_.getRoot().getKey("/Names");
        if (!names.isDictionary()) {
            names = Handle::newDictionary();
            out_.getRoot().replaceKey("/Names", names);
        }
        names.replaceKey("/Dests", tree.getObjectHandle());
    }
    if (!nameNames_.empty()) {
        Handle dests = Handle::newDictionary();
        for (auto& [name, dest] : nameNames_)
            dests.replaceKey("/" + name, dest);
        out_.getRoot().replaceKey("/Dests", out_.makeIndirectObject(dests));
    }
}

namespace {

// Whether a document numbers its pages with labels of its own.
bool hasLabels(QPDF& pdf)
{
    try {
        return QPDFPageLabelDocumentHelper(pdf).hasPageLabels();
    } catch (...) {
        return false;
    }
}

// Appends the label entry that numbers the pages from index `at` of the new document on in plain decimals,
// counting on from their place in it, unless the entry before does that already.
void appendCountedOn(std::vector<Handle>& nums, long long at)
{
    if (nums.size() >= 2) {
        Handle index = nums[nums.size() - 2];
        Handle last = nums.back();
        if (index.isInteger() && last.isDictionary() && last.getKey("/S").isNameAndEquals("/D") &&
            !last.hasKey("/P") && last.getKey("/St").isInteger() &&
            last.getKey("/St").getIntValue() - index.getIntValue() == 1)
            return;
    }
    Handle label = Handle::newDictionary();
    label.replaceKey("/S", Handle::newName("/D"));
    label.replaceKey("/St", Handle::newInteger(at + 1));
    nums.push_back(Handle::newInteger(at));
    nums.push_back(label);
}

} // namespace

void PdfNavigation::writeLabels()
{
    std::map<const Source*, bool> labelled;
    bool any = false;
    for (auto& source : sources_) {
        labelled[source.get()] = hasLabels(*source->pdf);
        any = any || labelled[source.get()];
    }
    if (!any)
        return;
    // Each run of pages that follow one another in one source takes that source's labels for them. A
    // source without labels (or with a tree that cannot be read) has its pages counted on in decimals from
    // their place in the new document, as a reader numbers pages without labels.
    std::vector<Handle> nums;
    for (size_t i = 0; i < copied_.size();) {
        size_t j = i;
        while (j + 1 < copied_.size() && copied_[j + 1].source == copied_[i].source &&
               copied_[j + 1].index == copied_[j].index + 1)
            ++j;
        const size_t before = nums.size();
        bool taken = false;
        if (labelled[copied_[i].source]) {
            try {
                QPDFPageLabelDocumentHelper(*copied_[i].source->pdf)
                    .getLabelsForPageRange(copied_[i].index, copied_[j].index, (long long)i, nums);
                taken = true;
            } catch (...) {
                nums.resize(before);
            }
        }
        // Where the source has no label for the run's first page, qpdf makes one that shows nothing; the
        // page is counted on instead, as a page of a source without labels is.
        if (taken && nums.size() > before && nums[before].isInteger() &&
            nums[before].getIntValue() == (long long)i) {
            Handle first = nums[before + 1];
            if (first.isDictionary() && !first.hasKey("/S") && !first.hasKey("/P")) {
                first.replaceKey("/S", Handle::newName("/D"));
                first.replaceKey("/St", Handle::newInteger((long long)i + 1));
            }
        }
        if (!taken)
            appendCountedOn(nums, (long long)i);
        i = j + 1;
    }
    Handle array = Handle::newArray();
    for (Handle& entry : nums)
        array.appendItem(copy(entry));
    Handle labels = Handle::newDictionary();
    labels.replaceKey("/Nums", array);
    out_.getRoot().replaceKey("/PageLabels", out_.makeIndirectObject(labels));
}

// The layers of all sources, gathered into one set of definitions and one default configuration.
struct PdfNavigation::Layers {
    Handle declared = Handle::newArray();
    Handle config = Handle::newDictionary();
    std::map<std::string, Handle> lists; // /Order, /OFF, /RBGroups, /Locked, /AS
    std::set<QPDFObjGen> seen;

    void append(const char* key, const Handle& item)
    {
        Handle& list = lists[key];
        if (!list.isInitialized())
            list = Handle::newArray();
        list.appendItem(item);
    }
};

void PdfNavigation::gatherLayers(Source& source, Layers& layers)
{
    Handle properties = source.pdf->getRoot().getKey("/OCProperties");
    if (!properties.isDictionary() || !properties.getKey("/OCGs").isArray())
        return;
    Handle defaults = properties.getKey("/D");
    defaults = defaults.isDictionary() ? defaults : Handle::newDictionary();
    const auto items = [&defaults](const char* key) {
        Handle list = defaults.getKey(key);
        return list.isArray() ? list.getArrayAsVector() : std::vector<Handle>();
    };
    std::set<QPDFObjGen> shown;
    for (Handle& on : items("/ON"))
        if (on.isIndirect())
            shown.insert(on.getObjGen());
    const bool hiddenFirst = defaults.getKey("/BaseState").isNameAndEquals("/OFF");
    std::vector<Handle> mine;
    for (Handle& group : properties.getKey("/OCGs").getArrayAsVector()) {
        if (!group.isIndirect())
            continue;
        Handle copied = copy(group);
        if (copied.isNull())
            continue;
        mine.push_back(copied);
        if (layers.seen.insert(copied.getObjGen()).second)
            layers.declared.appendItem(copied);
        if (hiddenFirst && !shown.count(group.getObjGen()))
            layers.append("/OFF", copied);
    }
    if (!hiddenFirst)
        for (Handle& off : items("/OFF"))
            layers.append("/OFF", copy(off));
    // Without an order of its own, a source's layers are listed in the order it declares them.
    if (defaults.getKey("/Order").isArray()) {
        for (Handle& item : items("/Order"))
            layers.append("/Order", copy(item));
    } else {
        for (Handle& group : mine)
            layers.append("/Order", group);
    }
    for (const char* key : {"/RBGroups", "/Locked", "/AS"})
        for (Handle& item : items(key))
            layers.append(key, copy(item));
    if (!layers.config.hasKey("/Name") && defaults.hasKey("/Name"))
        layers.config.replaceKey("/Name", copy(defaults.getKey("/Name")));
}

void PdfNavigation::writeLayers()
{
    Layers layers;
    for (auto& source : sources_)
        gatherLayers(*source, layers);
    if (layers.declared.getArrayNItems() == 0)
        return;
    for (auto& [key, list] : layers.lists)
        layers.config.replaceKey(key, list);
    Handle properties = Handle::newDictionary();
    properties.replaceKey("/OCGs", layers.declared);
    properties.replaceKey("/D", layers.config);
    out_.getRoot().replaceKey("/OCProperties", properties);
}

void PdfNavigation::finish()
{
    if (finished_)
        return;
    finished_ = true;
    // Each part is carried on its own: one that fails leaves the others and the pages as they are.
    const auto step = [](const auto& part) {
        try {
            part();
        } catch (...) { // NOLINT(bugprone-empty-catch): a part qpdf cannot read is left as it came
        }
    };
    for (auto& source : sources_)
        step([&] { collectNames(*source); });
    for (Copied& copy : copied_)
        step([&] { fixLinks(*copy.source, copy.page); });
    step([&] { writeNames(); });
    step([&] { writeOutlines(); });
    step([&] { writeLabels(); });
    step([&] { writeLayers(); });
}

} // namespace platform
