// Only the std::shared_ptr interfaces of qpdf are used.
#define POINTERHOLDER_TRANSITION 4

#include "platform/PicturePlacements.h"

#include "platform/ContentStreamReader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace platform {

namespace {

constexpr int kMaxDepth = 16;
constexpr int kMaxWalksPerStream = 32;
// Saved graphics states kept; a content nesting deeper cannot be followed.
constexpr size_t kMaxSavedStates = 4096;
// Different resources at different sizes one content stream may use.
constexpr size_t kMaxUses = 100000;
// Objects looked at while noting what a stream that could not be followed might draw.
constexpr long long kMaxCollectSteps = 200000;
constexpr int kMaxCollectDepth = 64;

// The part of a transformation matrix that changes sizes; the translation does not matter here.
struct Linear {
    double a = 1, b = 0, c = 0, d = 1;
    // This transformation applied before `ctm` (a matrix concatenated onto the current one).
    Linear before(const Linear& ctm) const
    {
        return {a * ctm.a + b * ctm.c, a * ctm.b + b * ctm.d, c * ctm.a + d * ctm.c, c * ctm.b + d * ctm.d};
    }
    std::array<double, 4> key() const { return {a, b, c, d}; }
};

std::optional<Linear> linearOf(const std::vector<ContentOperand>& operands)
{
    if (operands.size() < 6)
        return std::nullopt;
    double v[4];
    for (size_t i = 0; i < 4; ++i) {
        const ContentOperand& n = operands[operands.size() - 6 + i];
        if (n.kind != ContentOperand::Kind::Number)
            return std::nullopt;
        v[i] = n.number;
    }
    return Linear{v[0], v[1], v[2], v[3]};
}

// A stream's /Matrix, the identity when it has none or a damaged one.
Linear matrixOf(QPDFObjectHandle stream)
{
    QPDFObjectHandle m = stream.getDict().getKey("/Matrix");
    if (!m.isArray() || m.getArrayNItems() != 6)
        return {};
    double v[4];
    for (int i = 0; i < 4; ++i) {
        QPDFObjectHandle n = m.getArrayItem(i);
        if (!n.isNumber())
            return {};
        v[i] = n.getNumericValue();
    }
    return Linear{v[0], v[1], v[2], v[3]};
}

// The width and height of a rectangle array, or nothing when it is not one.
std::optional<std::pair<double, double>> rectangleSize(QPDFObjectHandle box)
{
    if (!box.isRectangle())
        return std::nullopt;
    const QPDFObjectHandle::Rectangle r = box.getArrayAsRectangle();
    const double w = std::abs(r.urx - r.llx);
    const double h = std::abs(r.ury - r.lly);
    if (!std::isfinite(w) || !std::isfinite(h))
        return std::nullopt;
    return std::make_pair(w, h);
}

QPDFObjectHandle entry(QPDFObjectHandle dict, const char* category, const std::string& name)
{
    if (!dict.isDictionary())
        return QPDFObjectHandle::newNull();
    QPDFObjectHandle group = dict.getKey(category);
    return group.isDictionary() ? group.getKey("/" + name) : QPDFObjectHandle::newNull();
}

} // namespace

struct PicturePlacements::Walk {
    QPDFObjectHandle owner; // the page (its content), or the stream drawn: form, pattern, appearance
    QPDFObjectHandle resources;
    Linear ctm; // at the start of the content, in points
    int depth = 0;
    bool page = false;
    bool externalizable = false; // the page's content or a form XObject: inline images can move out
};

// Follows one content stream (or a page's several) and notes what it draws.
class PlacementWalk final : public ContentHandler {
public:
    PlacementWalk(PicturePlacements& owner, const PicturePlacements::Walk& walk,
                  PicturePlacements::PageReport& report, std::vector<PicturePlacements::Walk>& pending)
        : owner_(owner), walk_(walk), report_(report), pending_(pending), ctm_(walk.ctm)
    {
    }

    bool lostTrack() const { return lostTrack_; }
    bool drewInlineImages() const { return inlineImages_; }
    // Whether every use of something that draws content of its own was counted.
    bool countedAll() const { return countedAll_; }

    void onOperator(std::string_view op, const std::vector<ContentOperand>& operands) override
    {
        if (op == "q") {
            if (saved_.size() == kMaxSavedStates)
                lostTrack_ = true;
            else
                saved_.push_back(ctm_);
        } else if (op == "Q") {
            if (!saved_.empty()) {
                ctm_ = saved_.back();
                saved_.pop_back();
            }
        } else if (op == "cm") {
            if (const std::optional<Linear> m = linearOf(operands))
                ctm_ = m->before(ctm_);
        } else if (op == "Do" && lastName(operands)) {
            note(Use::Draw, *lastName(operands));
        } else if ((op == "scn" || op == "SCN") && lastName(operands)) {
            note(Use::Pattern, *lastName(operands));
        } else if (op == "gs" && lastName(operands)) {
            note(Use::State, *lastName(operands));
        } else if (op == "Tf" && operands.size() >= 2 &&
                   operands[operands.size() - 2].kind == ContentOperand::Kind::Name) {
            note(Use::Font, operands[operands.size() - 2].name);
        } else if (op == "Tj" || op == "TJ" || op == "'" || op == "\"") {
            report_.showsText = true;
        }
    }

    void onInlineImage(const InlineImage& image) override
    {
        report_.showsInlineImages = true;
        if (image.dataBytes >= PicturePlacements::kInlineImageBytes)
            inlineImages_ = true;
    }

    // The streams of content that the content read so far draws (forms, tiling patterns' cells, soft masks'
    // groups), each with the number of times it is drawn there. Looked up after the content was read, as
    // resolve() does, whether or not it was read to its end.
    std::vector<std::pair<QPDFObjGen, long long>> drawnStreams() const
    {
        std::vector<std::pair<QPDFObjGen, long long>> streams;
        for (const auto& [use, times] : times_) {
            QPDFObjectHandle drawn;
            if (use.first == Use::Draw) {
                drawn = entry(walk_.resources, "/XObject", use.second);
                if (drawn.isStream() && !drawn.getDict().getKey("/Subtype").isNameAndEquals("/Form"))
                    continue;
            } else if (use.first == Use::Pattern) {
                drawn = entry(walk_.resources, "/Pattern", use.second);
            } else {
                QPDFObjectHandle state = entry(walk_.resources, "/ExtGState", use.second);
                QPDFObjectHandle mask = state.isDictionary() ? state.getKey("/SMask") : state;
                drawn = mask.isDictionary() ? mask.getKey("/G") : mask;
            }
            if (drawn.isStream())
                streams.emplace_back(drawn.getObjGen(), times);
        }
        return streams;
    }

    // Looks up what the content named, now that it has been read: qpdf reads objects from the file it is
    // decoding the content from, so nothing is looked up while the content streams by.
    void resolve()
    {
        for (const auto& [use, name, size] : uses_) {
            ctm_ = Linear{size[0], size[1], size[2], size[3]};
            switch (use) {
            case Use::Draw:
                draw(name);
                break;
            case Use::Pattern:
                pattern(name);
                break;
            case Use::State:
                softMask(name);
                break;
            case Use::Font:
                font(name);
                break;
            }
        }
        uses_.clear();
    }

private:
    enum class Use { Draw, Pattern, State, Font };

    // Each resource used at each size counts once; past so many different ones the content is not
    // followed further. Uses of what draws content of its own are counted as well, each time.
    void note(Use use, const std::string& name)
    {
        if (use != Use::Font) {
            const auto counted = times_.find({use, name});
            if (counted != times_.end())
                ++counted->second;
            else if (times_.size() < kMaxUses)
                times_.emplace(std::make_pair(use, name), 1);
            else
                countedAll_ = false;
        }
        if (uses_.size() >= kMaxUses) {
            lostTrack_ = true;
            return;
        }
        uses_.emplace(use, name, use == Use::Pattern || use == Use::Font ? Linear().key() : ctm_.key());
    }

    static const std::string* lastName(const std::vector<ContentOperand>& operands)
    {
        if (operands.empty() || operands.back().kind != ContentOperand::Kind::Name)
            return nullptr;
        return &operands.back().name;
    }

    void subWalk(const QPDFObjectHandle& stream, const QPDFObjectHandle& resources, Linear invocation,
                 bool form)
    {
        PicturePlacements::Walk walk;
        walk.owner = stream;
        walk.resources = resources;
        walk.ctm = matrixOf(stream).before(invocation);
        walk.depth = walk_.depth + 1;
        walk.externalizable = form;
        owner_.queue(walk, report_, pending_);
    }

    void draw(const std::string& name)
    {
        QPDFObjectHandle xobject = entry(walk_.resources, "/XObject", name);
        if (!xobject.isStream())
            return;
        QPDFObjectHandle dict = xobject.getDict();
        QPDFObjectHandle subtype = dict.getKey("/Subtype");
        if (subtype.isNameAndEquals("/Image")) {
            QPDFObjectHandle w = dict.getKey("/Width");
            QPDFObjectHandle h = dict.getKey("/Height");
            if (!w.isInteger() || !h.isInteger() || w.getIntValue() <= 0 || h.getIntValue() <= 0)
                return;
            report_.pictures.insert(xobject.getObjGen());
            // The picture fills the unit square, so the matrix's columns are its drawn width and height.
            const double width = std::hypot(ctm_.a, ctm_.b) / double(w.getIntValue());
            const double height = std::hypot(ctm_.c, ctm_.d) / double(h.getIntValue());
            const double size = std::max(width, height);
            if (!std::isfinite(size))
                return;
            double& largest = owner_.pixelSizes_[xobject.getObjGen()];
            largest = std::max(largest, size);
        } else if (subtype.isNameAndEquals("/Form")) {
            QPDFObjectHandle resources = dict.getKey("/Resources");
            // A form without resources of its own uses those of the content that draws it.
            subWalk(xobject, resources.isDictionary() ? resources : walk_.resources, ctm_, true);
        }
    }

    // A tiling pattern's cell is drawn in the space of the content that names it, not at the current
    // transformation.
    void pattern(const std::string& name)
    {
        QPDFObjectHandle cell = entry(walk_.resources, "/Pattern", name);
        if (cell.isStream() && cell.getDict().getKey("/PatternType").isInteger() &&
            cell.getDict().getKey("/PatternType").getIntValue() == 1)
            subWalk(cell, cell.getDict().getKey("/Resources"), walk_.ctm, false);
    }

    // A soft mask's group is drawn at the transformation current when the mask is set.
    void softMask(const std::string& name)
    {
        QPDFObjectHandle state = entry(walk_.resources, "/ExtGState", name);
        if (!state.isDictionary())
            return;
        QPDFObjectHandle mask = state.getKey("/SMask");
        QPDFObjectHandle group = mask.isDictionary() ? mask.getKey("/G") : QPDFObjectHandle::newNull();
        if (group.isStream())
            subWalk(group, group.getDict().getKey("/Resources"), ctm_, false);
    }

    // Type 3 glyphs are little content streams of their own, drawn at the text's size: their pictures
    // keep their size.
    void font(const std::string& name)
    {
        QPDFObjectHandle f = entry(walk_.resources, "/Font", name);
        if (!f.isDictionary() || !f.getKey("/Subtype").isNameAndEquals("/Type3"))
            return;
        if (f.isIndirect() && !owner_.type3Fonts_.insert(f.getObjGen()).second)
            return;
        owner_.giveUp(f.getKey("/Resources"));
    }

    PicturePlacements& owner_;
    const PicturePlacements::Walk& walk_;
    PicturePlacements::PageReport& report_;
    std::vector<PicturePlacements::Walk>& pending_;
    Linear ctm_;
    std::vector<Linear> saved_;
    std::set<std::tuple<Use, std::string, std::array<double, 4>>> uses_;
    std::map<std::pair<Use, std::string>, long long> times_;
    bool lostTrack_ = false;
    bool countedAll_ = true;
    bool inlineImages_ = false;
};

PicturePlacements::PicturePlacements(Limits limits) : limits_(limits) {}
PicturePlacements::PicturePlacements() : PicturePlacements(Limits{}) {}
PicturePlacements::~PicturePlacements() = default;

void PicturePlacements::queue(const Walk& walk, PageReport& report, std::vector<Walk>& pending)
{
    StreamWalks& walks = streamWalks_[walk.owner.getObjGen()];
    if (walks.failed) {
        report.measured = false;
        return;
    }
    // Read (or to be read) at this size already: its pictures are noted there.
    if (std::find(walks.sizes.begin(), walks.sizes.end(), walk.ctm.key()) != walks.sizes.end())
        return;
    if (walk.depth > kMaxDepth || ++walks.started > kMaxWalksPerStream) {
        walks.failed = true;
        report.measured = false;
        giveUp(walk.resources);
        return;
    }
    walks.sizes.push_back(walk.ctm.key());
    pending.push_back(walk);
}

void PicturePlacements::run(const Walk& walk, PageReport& report, std::vector<Walk>& pending)
{
    PlacementWalk follower(*this, walk, report, pending);
    const long long limit = std::min(limits_.pageBytes - pageRead_, limits_.totalBytes - totalRead_);
    ContentStreamReader reader(follower, std::max(0LL, limit));
    std::vector<QPDFObjectHandle> streams;
    if (walk.page)
        streams = QPDFPageObjectHelper(walk.owner).getPageContents();
    else
        streams.push_back(walk.owner);
    bool complete = true;
    for (QPDFObjectHandle& stream : streams) {
        reader.beginStream();
        bool filtered = false;
        bool ok = false;
        try {
            ok = stream.isStream() && stream.pipeStreamData(&reader, &filtered, 0, qpdf_dl_generalized, true);
        } catch (...) { // NOLINT(bugprone-empty-catch): a stream qpdf cannot read stays not ok, below
        }
        if (!ok || !filtered || reader.overLimit()) {
            complete = false;
            break;
        }
    }
    const long long decoded = reader.bytesRead();
    pageRead_ += decoded;
    totalRead_ += decoded;
    if (complete) {
        reader.finish();
        follower.resolve();
    }
    if (reader.overLimit())
        report.overLimit = true;
    else
        noteContent(walk.owner.getObjGen(), decoded, complete, follower);
    if (!complete || follower.lostTrack()) {
        report.measured = false;
        if (!walk.page)
            streamWalks_[walk.owner.getObjGen()].failed = true;
        giveUp(walk.resources);
        return;
    }
    if (follower.drewInlineImages() && walk.externalizable)
        report.inlineImageOwners.emplace_back(walk.owner, decoded);
}

// An annotation's appearance is a form whose box, after its own matrix, is stretched onto the
// annotation's rectangle.
void PicturePlacements::queueAppearances(QPDFPageObjectHelper& page, double userUnit, PageReport& report,
                                         std::vector<Walk>& pending)
{
    QPDFObjectHandle annotations = page.getObjectHandle().getKey("/Annots");
    if (!annotations.isArray())
        return;
    for (QPDFObjectHandle annotation : annotations.getArrayAsVector()) {
        QPDFObjectHandle appearances = annotation.isDictionary() ? annotation.getKey("/AP") : annotation;
        if (!appearances.isDictionary())
            continue;
        const std::optional<std::pair<double, double>> rect = rectangleSize(annotation.getKey("/Rect"));
        for (const char* key : {"/N", "/R", "/D"}) {
            QPDFObjectHandle shown = appearances.getKey(key);
            std::vector<QPDFObjectHandle> forms;
            if (shown.isStream())
                forms.push_back(shown);
            else if (shown.isDictionary())
                for (auto& [state, form] : shown.ditems())
                    if (form.isStream())
                        forms.push_back(form);
            for (QPDFObjectHandle& form : forms) {
                Walk walk;
                walk.owner = form;
                walk.resources = form.getDict().getKey("/Resources");
                walk.depth = 1;
                const Linear m = matrixOf(form);
                const std::optional<std::pair<double, double>> box =
                    rectangleSize(form.getDict().getKey("/BBox"));
                const double bw = box ? std::abs(m.a) * box->first + std::abs(m.c) * box->second : 0;
                const double bh = box ? std::abs(m.b) * box->first + std::abs(m.d) * box->second : 0;
                if (!rect || !(bw > 0) || !(bh > 0)) {
                    report.measured = false;
                    giveUp(walk.resources);
                    continue;
                }
                const Linear stretch{rect->first / bw * userUnit, 0, 0, rect->second / bh * userUnit};
                walk.ctm = m.before(stretch);
                long long& times = draws_[page.getObjectHandle().getObjGen()][form.getObjGen()];
                times = std::max(times, 1LL);
                queue(walk, report, pending);
            }
        }
    }
}

PicturePlacements::PageReport PicturePlacements::measure(QPDFPageObjectHelper& page)
{
    PageReport report;
    report.measured = true;
    pageRead_ = 0;
    try {
        QPDFObjectHandle unit = page.getObjectHandle().getKey("/UserUnit");
        const double userUnit = unit.isNumber() && unit.getNumericValue() > 0 ? unit.getNumericValue() : 1.0;
        Walk content;
        content.owner = page.getObjectHandle();
        content.resources = page.getAttribute("/Resources", false);
        content.ctm = Linear{userUnit, 0, 0, userUnit};
        content.page = true;
        content.externalizable = true;
        std::vector<Walk> pending{content};
        queueAppearances(page, userUnit, report, pending);
        while (!pending.empty()) {
            const Walk walk = pending.back();
            pending.pop_back();
            run(walk, report, pending);
        }
        if (!report.overLimit) {
            drawn_.clear();
            std::vector<QPDFObjGen> path;
            report.contentBytes = drawnBytes(page.getObjectHandle().getObjGen(), path);
            report.overLimit = report.contentBytes > limits_.pageBytes;
        }
    } catch (...) {
        report.measured = false;
        report.contentBytes = -1;
        giveUp(page.getAttribute("/Resources", false));
    }
    return report;
}

void PicturePlacements::noteContent(QPDFObjGen owner, long long bytes, bool whole, const PlacementWalk& walk)
{
    const std::vector<std::pair<QPDFObjGen, long long>> drawn = walk.drawnStreams();
    // Content that stopped early after drawing something may have drawn more: what it costs is not known.
    if (!walk.countedAll() || (!whole && !drawn.empty()))
        return;
    long long& known = contentBytes_[owner];
    known = std::max(known, bytes);
    for (const auto& [stream, times] : drawn) {
        long long& most = draws_[owner][stream];
        most = std::max(most, times);
    }
}

long long PicturePlacements::drawnBytes(QPDFObjGen stream, std::vector<QPDFObjGen>& path)
{
    const long long over = limits_.pageBytes + 1;
    if (const auto known = drawn_.find(stream); known != drawn_.end())
        return known->second;
    const auto read = contentBytes_.find(stream);
    // Content that draws itself, however deep: the renderer does not draw a form inside itself.
    if (std::find(path.begin(), path.end(), stream) != path.end())
        return 0;
    if (read == contentBytes_.end())
        return -1;
    path.push_back(stream);
    long long total = read->second;
    bool unknown = false;
    if (const auto children = draws_.find(stream); children != draws_.end()) {
        for (const auto& [child, times] : children->second) {
            const long long each = drawnBytes(child, path);
            if (each < 0) {
                unknown = true;
                continue;
            }
            // Both stay far below the range of the type: at most `over` and a count of operators.
            total = std::min(over, total + std::min(over, times * each));
            if (total == over)
                break;
        }
    }
    path.pop_back();
    const long long result = total == over || !unknown ? total : -1;
    drawn_[stream] = result;
    return result;
}

void PicturePlacements::giveUp(const QPDFObjectHandle& resources)
{
    try {
        collectPictures(resources, 0);
    } catch (...) {
        gaveUpAll_ = true;
    }
}

void PicturePlacements::collectPictures(QPDFObjectHandle resources, int depth)
{
    if (!resources.isDictionary())
        return;
    if (++collectSteps_ > kMaxCollectSteps || depth > kMaxCollectDepth) {
        gaveUpAll_ = true;
        return;
    }
    if (resources.isIndirect() && !collected_.insert(resources.getObjGen()).second)
        return;
    const auto eachStream = [&](const char* category, const auto& take) {
        QPDFObjectHandle group = resources.getKey(category);
        if (group.isDictionary())
            for (auto& [name, item] : group.ditems())
                take(item);
    };
    const auto drawn = [&](QPDFObjectHandle stream) {
        if (stream.isStream() && collected_.insert(stream.getObjGen()).second)
            collectPictures(stream.getDict().getKey("/Resources"), depth + 1);
    };
    eachStream("/XObject", [&](QPDFObjectHandle x) {
        if (!x.isStream())
            return;
        if (x.getDict().getKey("/Subtype").isNameAndEquals("/Image"))
            unmeasured_.insert(x.getObjGen());
        else
            drawn(x);
    });
    eachStream("/Pattern", drawn);
    eachStream("/ExtGState", [&](QPDFObjectHandle state) {
        QPDFObjectHandle mask = state.isDictionary() ? state.getKey("/SMask") : state;
        if (mask.isDictionary())
            drawn(mask.getKey("/G"));
    });
    eachStream("/Font", [&](QPDFObjectHandle font) {
        if (font.isDictionary() && font.getKey("/Subtype").isNameAndEquals("/Type3"))
            collectPictures(font.getKey("/Resources"), depth + 1);
    });
}

std::map<QPDFObjGen, double> PicturePlacements::measuredPictures() const
{
    std::map<QPDFObjGen, double> measured;
    if (gaveUpAll_)
        return measured;
    for (const auto& [picture, size] : pixelSizes_)
        if (!unmeasured_.count(picture))
            measured.emplace(picture, size);
    return measured;
}

} // namespace platform
