// Test helpers: fixture paths and a private temporary folder per test.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "utf16.h"

namespace testfiles {

inline std::string Fixture(std::string_view name) {
    return std::string(TAVI_TEST_FIXTURES) + "/" + std::string(name);
}

// Fixture and temporary paths go to the library as UTF-16.
using testtext::U16;

// A fresh 0700 folder under the temp folder, removed with its contents.
class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "tavi-config-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) ADD_FAILURE() << "mkdtemp failed";
        m_path = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return m_path; }

    // Writes bytes to name inside the folder and returns the full path.
    std::string Write(std::string_view name, std::string_view bytes) const {
        const std::string p = m_path + "/" + std::string(name);
        std::ofstream f(p, std::ios::binary | std::ios::trunc);
        f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return p;
    }

private:
    std::string m_path;
};

}  // namespace testfiles
