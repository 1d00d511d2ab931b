// Only the std::shared_ptr interfaces of qpdf are used.
#define POINTERHOLDER_TRANSITION 4

#include "platform/PicturePlacements.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace platform {

namespace {

constexpr int kMaxFormDepth = 16;
constexpr int kMaxWalksPerForm = 32;

// The part of a transformation matrix that changes sizes; the translation does not matter here.
struct Linear {
    double a = 1, b = 0, c = 0, d = 1;
    // This transformation applied before `ctm` (a matrix concatenated onto the current one).
    Linear before(const Linear& ctm) const
    {
        return {a * ctm.a + b * ctm.c, a * ctm.b + b * ctm.d, c * ctm.a + d * ctm.c, c * ctm.b + d * ctm.d};
    }
};

std::optional<Linear> linearOf(const std::vector<QPDFObjectHandle>& numbers)
{
    if (numbers.size() < 6)
        return std::nullopt;
    double v[4];
    for (size_t i = 0; i < 4; ++i) {
        QPDFObjectHandle n = numbers[numbers.size() - 6 + i];
        if (!n.isNumber())
            return std::nullopt;
        v[i] = n.getNumericValue();
    }
    return Linear{v[0], v[1], v[2], v[3]};
}

} // namespace

// Follows one content stream (a page's or a form's) and the forms it draws.
class PlacementWalk final : public QPDFObjectHandle::ParserCallbacks {
public:
    PlacementWalk(PicturePlacements& owner, const QPDFObjectHandle& resources, Linear ctm, int depth,
                  std::set<QPDFObjGen>& open)
        : owner_(owner), resources_(resources), ctm_(ctm), depth_(depth), open_(open)
    {
    }

    bool failed() const { return failed_; }

    void handleObject(QPDFObjectHandle object, size_t, size_t) override
    {
        if (!object.isOperator()) {
            // No operator this walk follows takes more than six operands.
            if (operands_.size() == 6)
                operands_.erase(operands_.begin());
            operands_.push_back(std::move(object));
            return;
        }
        const std::string op = object.getOperatorValue();
        if (op == "q") {
            saved_.push_back(ctm_);
        } else if (op == "Q") {
            if (!saved_.empty()) {
                ctm_ = saved_.back();
                saved_.pop_back();
            }
        } else if (op == "cm") {
            if (const std::optional<Linear> m = linearOf(operands_))
                ctm_ = m->before(ctm_);
        } else if (op == "Do" && !operands_.empty() && operands_.back().isName()) {
            draw(operands_.back().getName());
        }
        operands_.clear();
    }

    void handleEOF() override {}

private:
    void fail()
    {
        failed_ = true;
        terminateParsing();
    }

    void draw(const std::string& name)
    {
        if (!resources_.isDictionary())
            return;
        QPDFObjectHandle xobjects = resources_.getKey("/XObject");
        if (!xobjects.isDictionary())
            return;
        QPDFObjectHandle xobject = xobjects.getKey(name);
        if (!xobject.isStream() || !xobject.isIndirect())
            return;
        QPDFObjectHandle dict = xobject.getDict();
        QPDFObjectHandle subtype = dict.getKey("/Subtype");
        if (subtype.isNameAndEquals("/Image")) {
            QPDFObjectHandle w = dict.getKey("/Width");
            QPDFObjectHandle h = dict.getKey("/Height");
            if (!w.isInteger() || !h.isInteger() || w.getIntValue() <= 0 || h.getIntValue() <= 0)
                return;
            // The picture fills the unit square, so the matrix's columns are its drawn width and height.
            const double width = std::hypot(ctm_.a, ctm_.b) / double(w.getIntValue());
            const double height = std::hypot(ctm_.c, ctm_.d) / double(h.getIntValue());
            const double size = std::max(width, height);
            if (!std::isfinite(size))
                return;
            double& largest = owner_.pixelSizes_[xobject.getObjGen()];
            largest = std::max(largest, size);
        } else if (subtype.isNameAndEquals("/Form")) {
            std::vector<QPDFObjectHandle> matrix;
            QPDFObjectHandle m = dict.getKey("/Matrix");
            if (m.isArray())
                matrix = m.getArrayAsVector();
            const Linear ctm = linearOf(matrix).value_or(Linear{}).before(ctm_);
            const std::array<double, 4> size{ctm.a, ctm.b, ctm.c, ctm.d};
            const QPDFObjGen form = xobject.getObjGen();
            PicturePlacements::FormWalks& walks = owner_.formWalks_[form];
            // Drawn like this before: its pictures are noted at these sizes already.
            if (std::find(walks.sizes.begin(), walks.sizes.end(), size) != walks.sizes.end())
                return;
            if (depth_ >= kMaxFormDepth || open_.count(form) || ++walks.started > kMaxWalksPerForm) {
                fail();
                return;
            }
            QPDFObjectHandle resources = dict.getKey("/Resources");
            if (!resources.isDictionary())
                resources = resources_;
            open_.insert(form);
            PlacementWalk inner(owner_, resources, ctm, depth_ + 1, open_);
            xobject.parseAsContents(&inner);
            open_.erase(form);
            if (inner.failed())
                fail();
            else
                owner_.formWalks_[form].sizes.push_back(size);
        }
    }

    PicturePlacements& owner_;
    QPDFObjectHandle resources_;
    Linear ctm_;
    std::vector<Linear> saved_;
    std::vector<QPDFObjectHandle> operands_;
    int depth_;
    std::set<QPDFObjGen>& open_;
    bool failed_ = false;
};

bool PicturePlacements::measure(QPDFPageObjectHelper& page)
{
    try {
        std::set<QPDFObjGen> open;
        PlacementWalk walk(*this, page.getAttribute("/Resources", false), Linear{}, 0, open);
        page.parseContents(&walk);
        return !walk.failed();
    } catch (...) {
        return false;
    }
}

} // namespace platform
