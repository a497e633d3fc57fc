// Every module the build makes, as the host sees it: its dynamic symbol
// table holds Mod_ functions and nothing else, and each game plug-in has the
// seven plain exports, each callable and answering as the callback the
// module registered for it. The joystick editions find the simulated
// joystick (sim_joystick.h) and Padkeep as they do in play.
#include <elf.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include <modules/tennis/joystick_link.h>

#include "module_session.h"
#include "sim_joystick.h"

namespace {

struct BuiltModule {
    const char* name;
    const char* path;
    bool plugin;  // a game plug-in the project ships; false for a test's fixture module
};

// One row per module, from the build (tavi_add_game_module).
const BuiltModule kModules[] = {
#include "built_modules.inc"
};

std::vector<BuiltModule> Rows(bool pluginsOnly) {
    std::vector<BuiltModule> rows;
    for (const BuiltModule& m : kModules)
        if (m.plugin || !pluginsOnly) rows.push_back(m);
    return rows;
}

std::string RowName(const testing::TestParamInfo<BuiltModule>& info) { return info.param.name; }
void PrintTo(const BuiltModule& m, std::ostream* os) { *os << m.path; }

struct DynamicSymbol {
    std::string name;
    unsigned type;  // STT_FUNC, STT_OBJECT, ...
};

// What `nm -D --defined-only` lists: the defined entries of the file's
// dynamic symbol table. Empty, with a failure, for a file that is not a
// 64-bit ELF shared object with such a table.
std::vector<DynamicSymbol> DefinedDynamicSymbols(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<DynamicSymbol> out;
    Elf64_Ehdr eh{};
    if (file.size() < sizeof eh || std::memcmp(file.data(), ELFMAG, SELFMAG) != 0 ||
        file[EI_CLASS] != ELFCLASS64) {
        ADD_FAILURE() << path << ": not a 64-bit ELF file";
        return out;
    }
    std::memcpy(&eh, file.data(), sizeof eh);
    auto section = [&](size_t index) {
        Elf64_Shdr sh{};
        const size_t at = eh.e_shoff + index * sizeof sh;
        if (index < eh.e_shnum && at + sizeof sh <= file.size())
            std::memcpy(&sh, file.data() + at, sizeof sh);
        return sh;
    };
    for (size_t i = 0; i < eh.e_shnum; ++i) {
        const Elf64_Shdr dynsym = section(i);
        if (dynsym.sh_type != SHT_DYNSYM) continue;
        const Elf64_Shdr strtab = section(dynsym.sh_link);
        if (dynsym.sh_offset + dynsym.sh_size > file.size() ||
            strtab.sh_offset + strtab.sh_size > file.size()) {
            ADD_FAILURE() << path << ": a symbol table beyond the file's end";
            return out;
        }
        // Entry 0 is the null symbol.
        for (size_t k = 1; k < dynsym.sh_size / sizeof(Elf64_Sym); ++k) {
            Elf64_Sym sym{};
            std::memcpy(&sym, file.data() + dynsym.sh_offset + k * sizeof sym, sizeof sym);
            if (sym.st_shndx == SHN_UNDEF || sym.st_name >= strtab.sh_size) continue;
            const char* name = file.data() + strtab.sh_offset + sym.st_name;
            out.push_back({std::string(name, strnlen(name, strtab.sh_size - sym.st_name)),
                           static_cast<unsigned>(ELF64_ST_TYPE(sym.st_info))});
        }
        return out;
    }
    ADD_FAILURE() << path << ": no dynamic symbol table";
    return out;
}

class ModuleSymbols : public testing::TestWithParam<BuiltModule> {};

TEST_P(ModuleSymbols, OnlyModFunctions) {
    const std::vector<DynamicSymbol> symbols = DefinedDynamicSymbols(GetParam().path);
    EXPECT_FALSE(symbols.empty()) << "exports no Mod_ function";
    for (const DynamicSymbol& s : symbols) {
        EXPECT_EQ(s.name.rfind("Mod_", 0), 0u) << "exports more than its Mod_ functions: " << s.name;
        EXPECT_EQ(s.type, static_cast<unsigned>(STT_FUNC)) << s.name << " is not a function";
    }
}

INSTANTIATE_TEST_SUITE_P(Built, ModuleSymbols, testing::ValuesIn(Rows(false)), RowName);

extern "C" {
typedef int (*GetVersionFn)(uint16_t version[2]);
typedef int (*InitFn)(PluginManager* host);
typedef void (*ExitFn)();
}

class PluginExports : public testing::TestWithParam<BuiltModule> {
protected:
    void SetUp() override {
        ASSERT_TRUE(bus_.ok());
        ::setenv(modules::tennis::kHidRootVariable, bus_.HidRoot().c_str(), 1);
    }
    void TearDown() override { ::unsetenv(modules::tennis::kHidRootVariable); }

private:
    simjoy::SimJoystickBus bus_;
};

// Mod_Init refuses a null host; once initialised, each input export takes a
// harmless input of every kind and answers as the registered callback does
// for the same input; Mod_Exit ends the module.
TEST_P(PluginExports, SevenPlainExportsAnswerAsTheRegisteredCallbacks) {
    modtest::ModuleSession s(GetParam().path);
    ASSERT_TRUE(s.Loaded());
    stubhost::ModuleLibrary& lib = s.Library();
    auto getVersion = reinterpret_cast<GetVersionFn>(lib.Symbol("Mod_GetVersion"));
    auto init = reinterpret_cast<InitFn>(lib.Symbol("Mod_Init"));
    auto exitModule = reinterpret_cast<ExitFn>(lib.Symbol("Mod_Exit"));
    auto accelerometer = reinterpret_cast<Mod_OnAcclermeterFn>(lib.Symbol("Mod_OnAcclermeter"));
    auto keyMap = reinterpret_cast<Mod_OnKeyMapFn>(lib.Symbol("Mod_OnKeyMap"));
    auto touch = reinterpret_cast<Mod_OnTouchFn>(lib.Symbol("Mod_OnTouch"));
    auto event = reinterpret_cast<Mod_OnEventFn>(lib.Symbol("Mod_OnEvent"));
    EXPECT_NE(getVersion, nullptr) << "no Mod_GetVersion";
    EXPECT_NE(init, nullptr) << "no Mod_Init";
    EXPECT_NE(exitModule, nullptr) << "no Mod_Exit";
    EXPECT_NE(accelerometer, nullptr) << "no Mod_OnAcclermeter";
    EXPECT_NE(keyMap, nullptr) << "no Mod_OnKeyMap";
    EXPECT_NE(touch, nullptr) << "no Mod_OnTouch";
    EXPECT_NE(event, nullptr) << "no Mod_OnEvent";
    if (HasFailure()) return;

    uint16_t version[2] = {0xFFFF, 0xFFFF};
    EXPECT_EQ(getVersion(version), 0);
    EXPECT_LT(version[0], 3) << "a plug-in that Mod_Init starts";
    EXPECT_EQ(init(nullptr), 3);
    EXPECT_EQ(s.Host().RegisterCount(), 0);

    ASSERT_EQ(s.Init(), 0);
    ASSERT_EQ(s.Host().RegisterCount(), 1);
    const PluginCallbacks& cb = s.Callbacks();
    ASSERT_NE(cb.Mod_OnAcclermeter, nullptr);
    ASSERT_NE(cb.Mod_OnKeyMap, nullptr);
    ASSERT_NE(cb.Mod_OnTouch, nullptr);
    ASSERT_NE(cb.Mod_OnEvent, nullptr);

    // The game view first: several modules act on input only there.
    EXPECT_EQ(event(EVENT_SWITCHVIEW, 2), cb.Mod_OnEvent(EVENT_SWITCHVIEW, 2));
    EXPECT_EQ(accelerometer(0.0, 0.0, 1.0), cb.Mod_OnAcclermeter(0.0, 0.0, 1.0));
    // A button that no module maps, pressed and released.
    EXPECT_EQ(keyMap(15, 1), cb.Mod_OnKeyMap(15, 1));
    EXPECT_EQ(keyMap(15, 0), cb.Mod_OnKeyMap(15, 0));
    EXPECT_EQ(touch(0, nullptr), cb.Mod_OnTouch(0, nullptr));
    TouchPoint began = modtest::MakeTouch(0, 1.0, 100, 100);
    TouchPoint beganAgain = began;
    EXPECT_EQ(touch(1, &began), cb.Mod_OnTouch(1, &beganAgain));
    EXPECT_EQ(event(EVENT_CONNECTED, 0), cb.Mod_OnEvent(EVENT_CONNECTED, 0));
    s.Exit();
}

INSTANTIATE_TEST_SUITE_P(Built, PluginExports, testing::ValuesIn(Rows(true)), RowName);

}  // namespace
