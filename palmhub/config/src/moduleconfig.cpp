// Module configuration.
#include <palmhub/moduleconfig.h>

#include <mutex>
#include <utility>

#include <platform/xmlwrapper.h>

namespace palmhub {
namespace {

// Reads a number into field when the text is a number; otherwise the field
// keeps its value.
void ReadNumber(const std::u16string& text, int32_t& field) {
    // v is read only when ParseConfigNumber succeeds, so it needs no initial value and a failed
    // parse cannot reach field.
    int32_t v;
    if (ParseConfigNumber(text, v)) field = v;
}

// Selects the single element at the absolute path and reads it as a number
// into field when the element exists and its text is a number.
void ReadNumberAt(const CXmlNodeWrapper& root, CXmlNodeWrapper& node, const char16_t* path, int32_t& field) {
    // node is the caller's reusable wrapper. It is overwritten on each call, so a node selected
    // earlier through it is gone afterwards.
    node = root.SelectSingleNode(path);
    if (node.IsValid()) ReadNumber(node.GetText(), field);
}

}  // namespace

// Keys are built from the zero-based position in the file, not from the view's id: the third view
// is "V2" whatever its id attribute says.
std::u16string MakeViewKey(int viewPosition) { return FormatText(u"V%d", viewPosition); }

// The underscore keeps the two positions apart: view 1, button 12 gives "B1_12" while view 11,
// button 2 gives "B11_2".
std::u16string MakeButtonKey(int viewPosition, int buttonPosition) {
    return FormatText(u"B%d_%d", viewPosition, buttonPosition);
}

ModuleConfig::ModuleConfig() = default;
ModuleConfig::~ModuleConfig() = default;

// Returns false when the document cannot be loaded; the tables then stay reset and the previous
// configuration is not restored. The lock is not held while the file is read, so readers are not
// blocked by the parsing.
bool ModuleConfig::LoadModuleConfig(const char16_t* path) {
    // Reset first (readers see the reset state while the file is read), then
    // read into a separate set and put it in place in one step.
    Tables fresh;
    {
        std::unique_lock lock(m_lock);
        const int32_t keptDate = m_tables.moduleDate;
        m_tables = Tables{};
        m_tables.moduleDate = keptDate;
        // ReadFile leaves moduleDate alone when its text is not a number, so the old date has to
        // be in the new set beforehand.
        fresh.moduleDate = keptDate;
    }
    if (!ReadFile(path, fresh)) return false;
    std::unique_lock lock(m_lock);
    m_tables = std::move(fresh);
    return true;
}

// Fills only t and never touches m_tables, which is why it runs without the lock. Only a failed
// document load gives false; missing elements leave the fields of t as they were, apart from the
// date.
bool ModuleConfig::ReadFile(const char16_t* path, Tables& t) {
    // Step 1: create the DOM document (the wrapper logs a failure and its
    // Load then fails).
    CXmlDocumentWrapper doc;
    if (!doc.Load(path)) return false;

    CXmlNodeWrapper root(doc.GetDocumentElement(), true);
    CXmlNodeWrapper node(nullptr, true);

    node = root.SelectSingleNode(u"/configuration/module_name");
    if (node.IsValid()) t.moduleName = node.GetText();
    node = root.SelectSingleNode(u"/configuration/module_file");
    if (node.IsValid()) t.moduleFile = node.GetText();

    // module_date: absent gives 0, not a number keeps the previous value.
    node = root.SelectSingleNode(u"/configuration/module_date");
    if (node.IsValid())
        ReadNumber(node.GetText(), t.moduleDate);
    else
        t.moduleDate = 0;

    // Only the number 1 switches the flag on. An absent element, text that is not a number, or a
    // value such as 2 all give false.
    int32_t force = 0;
    ReadNumberAt(root, node, u"/configuration/view_style/force_update", force);
    t.forceUpdate = force == 1;
    ReadNumberAt(root, node, u"/configuration/view_style/merge_motion", t.mergeMotion);
    ReadNumberAt(root, node, u"/configuration/view_style/motion_acc_only", t.motionAccOnly);
    ReadNumberAt(root, node, u"/configuration/view_style/accle_freq", t.accleFreq);

    node = root.SelectSingleNode(u"/configuration/view_style/view_list");
    if (node.IsValid()) {
        // This count is the attribute's own number and is not compared with the view elements:
        // value="5" above three views gives a viewCount of 5.
        ReadNumber(node.GetAttribute(u"value"), t.viewCount);

        CXmlNodeListWrapper views;
        views = root.SelectNodes(u"/configuration/view_style/view_list/view");
        const int viewTotal = views.Count();
        for (int i = 0; i < viewTotal; ++i) {
            CXmlNodeWrapper view(views.GetNode(i), true);
            ViewRecord rec;
            ReadNumber(view.GetAttribute(u"id"), rec.id);
            rec.name = view.GetAttribute(u"name");

            CXmlNodeListWrapper buttons;
            // The path is relative, so it selects the buttons of this view only; an absolute path
            // would collect those of all views.
            buttons = view.SelectNodes(u"button_list/button");
            rec.buttonCount = buttons.Count();  // dropped buttons count too
            // j also advances over dropped buttons, so keys keep gaps: if the second of three
            // buttons in view 0 is dropped, "B0_0" and "B0_2" exist and buttonCount is 3. Code
            // that walks the buttons must expect FindButton to find nothing for some positions.
            for (int j = 0; j < rec.buttonCount; ++j) {
                CXmlNodeWrapper button(buttons.GetNode(j), true);
                ButtonRecord b;
                ReadNumber(button.GetAttribute(u"id"), b.id);
                ReadNumber(button.GetAttribute(u"x"), b.x);
                ReadNumber(button.GetAttribute(u"y"), b.y);
                int32_t type = 0;
                ReadNumber(button.GetAttribute(u"type"), type);
                // A type above 2 is ignored and the record keeps its default.
                if (type <= 2) b.type = type;
                b.name1 = button.GetAttribute(u"name1");
                b.name2 = button.GetAttribute(u"name2");
                // A button is kept only with a non-zero id and at least one of its two names.
                if (b.id != 0 && (!b.name1.empty() || !b.name2.empty()))
                    t.buttons.insert_or_assign(MakeButtonKey(i, j), std::move(b));
            }
            // A dropped view's stored buttons stay in the button table.
            if (rec.id == 0 || !rec.name.empty()) t.views.insert_or_assign(MakeViewKey(i), std::move(rec));
        }
    }

    CXmlNodeListWrapper params;
    params = root.SelectNodes(u"/configuration/param");
    const int paramTotal = params.Count();
    for (int i = 0; i < paramTotal; ++i) {
        CXmlNodeWrapper param(params.GetNode(i), true);
        std::u16string name = param.GetAttribute(u"name");
        std::u16string value = param.GetAttribute(u"value");
        // An entry with an empty value is not stored, so it does not block a later one: value=""
        // followed by value="5" under the same name stores "5".
        if (!name.empty() && !value.empty())
            t.params.try_emplace(std::move(name), std::move(value));  // the first value wins
    }
    return true;
}

void ModuleConfig::ResetModuleConfig() {
    std::unique_lock lock(m_lock);
    const int32_t keptDate = m_tables.moduleDate;  // not reset (the next load sets it)
    m_tables = Tables{};
    m_tables.moduleDate = keptDate;
}

// The bound is the number of stored views, not the highest position. If the second of three views
// was dropped, two remain and index 2 is refused although "V2" is stored; FindViewByIndexUnchecked
// returns it.
std::optional<ViewRecord> ModuleConfig::FindViewByIndex(int index) const {
    std::shared_lock lock(m_lock);
    if (index < 0 || static_cast<size_t>(index) >= m_tables.views.size()) return std::nullopt;
    const auto it = m_tables.views.find(MakeViewKey(index));
    if (it == m_tables.views.end()) return std::nullopt;
    return it->second;
}

// Relies on the lookup alone: a negative index builds a key such as "V-1", which no load stores,
// so the result is empty.
std::optional<ViewRecord> ModuleConfig::FindViewByIndexUnchecked(int index) const {
    std::shared_lock lock(m_lock);
    const auto it = m_tables.views.find(MakeViewKey(index));
    if (it == m_tables.views.end()) return std::nullopt;
    return it->second;
}

// Searches all views because the table is keyed by position. With duplicate ids, the first match
// in the table's order is returned, as a copy that outlives a later load.
std::optional<ViewRecord> ModuleConfig::FindViewById(int id) const {
    std::shared_lock lock(m_lock);
    for (const auto& [key, view] : m_tables.views)
        if (view.id == id) return view;
    return std::nullopt;
}

// key must have the form MakeButtonKey builds, with positions rather than ids.
std::optional<ButtonRecord> ModuleConfig::FindButton(std::u16string_view key) const {
    std::shared_lock lock(m_lock);
    const auto it = m_tables.buttons.find(key);
    if (it == m_tables.buttons.end()) return std::nullopt;
    return it->second;
}

// A returned value is never empty, since the load stores no empty ones; an empty optional covers
// both an absent parameter and one with an empty value.
std::optional<std::u16string> ModuleConfig::FindParam(std::u16string_view name) const {
    std::shared_lock lock(m_lock);
    const auto it = m_tables.params.find(name);
    if (it == m_tables.params.end()) return std::nullopt;
    return it->second;
}

std::u16string ModuleConfig::GetModuleFile() const { return Read(&Tables::moduleFile); }

// The date survives a reset and a failed load, so it can belong to an earlier configuration than
// the other fields.
int32_t ModuleConfig::GetModuleDate() const { return Read(&Tables::moduleDate); }

bool ModuleConfig::GetForceUpdate() const { return Read(&Tables::forceUpdate); }

int32_t ModuleConfig::GetMergeMotion() const { return Read(&Tables::mergeMotion); }

int32_t ModuleConfig::GetMotionAccOnly() const { return Read(&Tables::motionAccOnly); }

int32_t ModuleConfig::GetAccleFreq() const { return Read(&Tables::accleFreq); }

std::u16string ModuleConfig::GetModuleName() const { return Read(&Tables::moduleName); }

// Gives the number declared in the file, which can differ from the number of views that can be
// found.
int32_t ModuleConfig::GetViewCount() const { return Read(&Tables::viewCount); }

}  // namespace palmhub
