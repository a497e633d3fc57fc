// Module configuration: the tables read from a game's module
// configuration XML ("setting.config", "setting1.config", ...).
//
// One set of tables per library copy: the module host owns one
// ModuleConfig per player build and calls its load, reset and lookups.
//
// Thread safety: the host loads and resets on the loading thread while the
// socket reader threads and the module's threads look values up. Every
// operation takes an internal lock and lookups return copies, so a lookup
// never sees a half-filled table or a freed record.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include <palmhub/configutil.h>

namespace palmhub {

// One phone view ("/configuration/view_style/view_list/view").
struct ViewRecord {
    int32_t id = 0;           // view id sent to the phone; 0 and 1 are the desktop views
    std::u16string name;      // image file, relative to the module folder
    int32_t buttonCount = 0;  // button elements of the view in the file, dropped ones included

    bool operator==(const ViewRecord&) const = default;
};

// One button of a view ("button_list/button" relative to its view).
struct ButtonRecord {
    int32_t id = 0;
    int32_t x = 0;
    int32_t y = 0;
    int32_t type = 0;  // 0 and 1: one image (name1), 2: two images (name1, name2)
    std::u16string name1;
    std::u16string name2;

    bool operator==(const ButtonRecord&) const = default;
};

// Defaults of the reset state.
inline constexpr int32_t kDefaultAccleFreq = 80;

// Table keys: "V%d" of a view's position, "B%d_%d" of its position and the
// button's position (0-based, among the elements of the file).
std::u16string MakeViewKey(int viewPosition);
std::u16string MakeButtonKey(int viewPosition, int buttonPosition);

class ModuleConfig {
public:
    // Starts in the reset state (module date 0).
    ModuleConfig();
    ~ModuleConfig();
    ModuleConfig(const ModuleConfig&) = delete;
    ModuleConfig& operator=(const ModuleConfig&) = delete;

    // Resets the tables, then reads the file at path into them. False when
    // the file cannot be loaded or parsed (the tables then stay reset).
    bool LoadModuleConfig(const char16_t* path);

    // Empties the tables and restores the defaults: module name and file
    // empty, accle_freq 80, force_update false, merge_motion 0,
    // motion_acc_only 0, view count 0. The module date is kept.
    void ResetModuleConfig();

    // The view under "V%d" of index; none when index is not below the number
    // of views in the table (the view-count check).
    std::optional<ViewRecord> FindViewByIndex(int index) const;
    // The view under "V%d" of index, without the count check.
    std::optional<ViewRecord> FindViewByIndexUnchecked(int index) const;
    // The first view in key order ("V10" before "V2") whose id equals id.
    std::optional<ViewRecord> FindViewById(int id) const;
    // The button under key ("B%d_%d" of view position and button position).
    std::optional<ButtonRecord> FindButton(std::u16string_view key) const;
    // The value of the parameter name (exact, case-sensitive); none when the
    // configuration has no such parameter. The host's GetParam returns the
    // value or empty text.
    std::optional<std::u16string> FindParam(std::u16string_view name) const;

    // Scalar reads.
    std::u16string GetModuleFile() const;
    int32_t GetModuleDate() const;
    bool GetForceUpdate() const;
    int32_t GetMergeMotion() const;
    int32_t GetMotionAccOnly() const;
    int32_t GetAccleFreq() const;
    // Read from the file but not used by the library: module_name and the
    // "value" attribute of view_list.
    std::u16string GetModuleName() const;
    int32_t GetViewCount() const;

private:
    struct Tables {
        std::u16string moduleName;
        std::u16string moduleFile;
        int32_t moduleDate = 0;
        bool forceUpdate = false;
        int32_t mergeMotion = 0;
        int32_t motionAccOnly = 0;
        int32_t accleFreq = kDefaultAccleFreq;
        int32_t viewCount = 0;
        // Ordered by UTF-16 code units (std::u16string comparison).
        std::map<std::u16string, ViewRecord, std::less<>> views;
        std::map<std::u16string, ButtonRecord, std::less<>> buttons;
        std::map<std::u16string, std::u16string, std::less<>> params;
    };

    // One scalar of the tables, read under the lock.
    template <class T>
    T Read(T Tables::*field) const {
        std::shared_lock lock(m_lock);
        return m_tables.*field;
    }

    // Reads the file into t (which arrives in the reset state).
    static bool ReadFile(const char16_t* path, Tables& t);

    mutable std::shared_mutex m_lock;
    Tables m_tables;
};

}  // namespace palmhub
