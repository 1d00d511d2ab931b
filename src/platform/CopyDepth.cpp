// Only the std::shared_ptr interfaces of qpdf are used.
#define POINTERHOLDER_TRANSITION 4

#include "platform/CopyDepth.h"

#include <string>
#include <vector>

namespace platform {

namespace {

// One level of the walk: an object and which of what it holds comes next.
struct Level {
    QPDFObjectHandle object;
    std::vector<std::string> keys; // a dictionary's, in the order qpdf follows them
    int count = 0;                 // how many it holds
    int next = 0;
    bool indirect = false;
};

} // namespace

bool CopyDepth::fits(const QPDFObjectHandle& object)
{
    std::vector<Level> levels;
    std::set<QPDFObjGen> visiting;
    std::vector<QPDFObjGen> added;
    // Follows qpdf's copy: objects of the page tree are not followed, nor pages other than the first
    // object; an object met before, or on the way to it, ends the way there.
    const auto enter = [&](QPDFObjectHandle o, bool first) {
        if (o.isPagesObject() || (!first && o.isPageObject()))
            return;
        Level level;
        if (o.isIndirect()) {
            const QPDFObjGen og = o.getObjGen();
            if (visiting.count(og) || copied_.count(og))
                return;
            visiting.insert(og);
            copied_.insert(og);
            added.push_back(og);
            level.indirect = true;
        }
        if (o.isArray()) {
            level.count = o.getArrayNItems();
        } else if (o.isDictionary()) {
            const std::set<std::string> keys = o.getKeys();
            level.keys.assign(keys.begin(), keys.end());
            level.count = int(level.keys.size());
        } else if (o.isStream()) {
            level.count = 1;
        }
        level.object = o;
        levels.push_back(std::move(level));
    };
    enter(object, true);
    while (!levels.empty()) {
        if (int(levels.size()) > kLimit) {
            for (const QPDFObjGen& og : added)
                copied_.erase(og);
            return false;
        }
        Level& level = levels.back();
        if (level.next >= level.count) {
            if (level.indirect)
                visiting.erase(level.object.getObjGen());
            levels.pop_back();
            continue;
        }
        const int i = level.next++;
        QPDFObjectHandle o = level.object;
        enter(o.isArray()        ? o.getArrayItem(i)
              : o.isDictionary() ? o.getKey(level.keys[size_t(i)])
                                 : o.getDict(),
              false);
    }
    return true;
}

} // namespace platform
