// Runs the fuzz entry point over a seeded random corpus, as CI can without
// libFuzzer: generated program files of every kind, each damaged many ways
// (bit flips, 32-bit fields set to edge values, cuts, inserted and removed
// bytes), and plain random bytes. The inputs are exact-size buffers, so a
// read outside one is caught by the address sanitizer. TAVI_FUZZ_SEED and
// TAVI_FUZZ_RUNS choose another corpus or a longer run; the corpus is fixed
// by the seed, so a failure repeats with the same two values.
#include "pe_image.h"

#include <platform/fileversion.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

uint64_t EnvNumber(const char* name, uint64_t fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::strtoull(v, nullptr, 10) : fallback;
}

std::vector<std::vector<uint8_t>> Seeds() {
    std::vector<std::vector<uint8_t>> seeds;
    petest::PeOptions o;
    seeds.push_back(petest::MakePe(o));
    o.pe32Plus = true;
    seeds.push_back(petest::MakePe(o));
    o.versionResource = false;
    seeds.push_back(petest::MakePe(o));
    o = {};
    o.resourceSection = false;
    seeds.push_back(petest::MakePe(o));
    o = {};
    o.nameId = 9;
    o.language = 0;
    seeds.push_back(petest::MakePe(o));
    return seeds;
}

std::vector<uint8_t> Mutate(std::vector<uint8_t> v, std::mt19937_64& rng) {
    static const uint32_t kEdges[] = {0,          1,          2,       0x7F,       0x80,       0xFF,
                                      0x100,      0xFFFF,     0x10000, 0x7FFFFFFF, 0x80000000, 0x80000001,
                                      0xFFFFFFF0, 0xFFFFFFFF, 0x1000,  0x2000,     0x200,      0x400};
    const int steps = 1 + static_cast<int>(rng() % 6);
    for (int s = 0; s < steps; ++s) {
        const size_t n = v.size();
        switch (rng() % 7) {
        case 0:  // flip a bit
            if (n) v[rng() % n] ^= static_cast<uint8_t>(1u << (rng() % 8));
            break;
        case 1:  // a random byte
            if (n) v[rng() % n] = static_cast<uint8_t>(rng());
            break;
        case 2:  // a 32-bit field at an aligned place set to an edge value
            if (n >= 4) {
                const size_t at = (rng() % (n - 3)) & ~size_t{1};
                uint32_t x = kEdges[rng() % (sizeof kEdges / sizeof kEdges[0])];
                if (rng() % 4 == 0) x = static_cast<uint32_t>(n - rng() % 64);
                for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (8 * i));
            }
            break;
        case 3:  // a 16-bit field set to an edge value
            if (n >= 2) {
                const size_t at = (rng() % (n - 1)) & ~size_t{1};
                const uint16_t x = static_cast<uint16_t>(kEdges[rng() % (sizeof kEdges / sizeof kEdges[0])]);
                v[at] = static_cast<uint8_t>(x);
                v[at + 1] = static_cast<uint8_t>(x >> 8);
            }
            break;
        case 4:  // cut
            v.resize(n ? rng() % n : 0);
            break;
        case 5:  // insert bytes
            v.insert(v.begin() + static_cast<long>(n ? rng() % n : 0), 1 + rng() % 16,
                     static_cast<uint8_t>(rng()));
            break;
        default:  // remove bytes
            if (n) {
                const size_t at = rng() % n;
                v.erase(v.begin() + static_cast<long>(at),
                        v.begin() + static_cast<long>(std::min(n, at + 1 + rng() % 16)));
            }
            break;
        }
    }
    return v;
}

}  // namespace

TEST(FileVersionFuzz, SeededCorpus) {
    const uint64_t seed = EnvNumber("TAVI_FUZZ_SEED", 20250625);
    const uint64_t runs = EnvNumber("TAVI_FUZZ_RUNS", 30000);
    std::mt19937_64 rng(seed);
    const auto seeds = Seeds();
    for (const auto& s : seeds) ASSERT_EQ(LLVMFuzzerTestOneInput(s.data(), s.size()), 0);
    // The first seed is a good program: it must give its version.
    std::vector<uint8_t> block;
    ASSERT_TRUE(platform::fileversion::VersionInfoOfImage(seeds[0].data(), seeds[0].size(), block));

    for (uint64_t run = 0; run < runs; ++run) {
        std::vector<uint8_t> input;
        if (run % 10 == 9) {
            input.resize(rng() % 2048);
            for (uint8_t& b : input) b = static_cast<uint8_t>(rng());
            if (input.size() >= 2 && rng() % 2) input[0] = 'M', input[1] = 'Z';
        } else {
            input = Mutate(seeds[rng() % seeds.size()], rng);
        }
        // An exact-size heap copy: one byte further is outside it.
        std::vector<uint8_t> exact(input.begin(), input.end());
        exact.shrink_to_fit();
        LLVMFuzzerTestOneInput(exact.data(), exact.size());
    }
    SUCCEED() << runs << " inputs from seed " << seed;
}

TEST(FileVersionFuzz, DamagedFilesThroughTheFileReader) {
    // The same damage through real files: the file reader checks the same
    // bounds with pread.
    char templ[] = "/tmp/fileversion-fuzz.XXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    const std::string path = std::string(templ) + "/game.exe";
    std::mt19937_64 rng(EnvNumber("TAVI_FUZZ_SEED", 20250625) + 1);
    const auto seeds = Seeds();
    for (int run = 0; run < 400; ++run) {
        const std::vector<uint8_t> input = Mutate(seeds[rng() % seeds.size()], rng);
        ASSERT_TRUE(petest::WriteFile(path, input));
        std::vector<uint8_t> fromFile, fromMemory;
        const bool a = platform::fileversion::ReadVersionInfo(path, fromFile);
        const bool b = platform::fileversion::VersionInfoOfImage(input.data(), input.size(), fromMemory);
        ASSERT_EQ(a, b) << run;
        ASSERT_EQ(fromFile, fromMemory) << run;
    }
    std::remove(path.c_str());
    ::rmdir(templ);
}
