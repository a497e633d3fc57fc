// Unpacking throughput of the unzip core next to Info-ZIP's unzip, on one
// generated archive, with the peak resident memory of each.
// Usage: bench_unzip [archive MiB (200)] [rounds (3)] [work folder]
// The archive holds incompressible 4 MiB files, compressible text files and
// a few thousand small files. Both tools unpack into fresh folders of the
// work folder (default: a temp folder); a tmpfs such as /dev/shm takes the
// disk out of the comparison.
#include <tavi/core/unzip.h>

#include "procrun.h"
#include "zip_writer.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

// Generates one archive and times the unzip core and the unzip program on it. A first run of each
// warms the page cache and has its output tree compared with the other's; the timed rounds then
// check only the reported success. The core runs inside this process and unzip as a child, so
// their memory peaks come from different places. Everything is written below one work folder,
// which is removed at the end.
extern char** environ;

namespace {

using benchsupport::Median;
using benchsupport::ResetPeak;
using benchsupport::StatusKiB;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Run {
    double seconds = 0;
    long peakKiB = 0;
    bool ok = false;
};

// Running totals kept by AddItem. archiveBytes is an estimate while the archive grows and is
// replaced by the real file size once it is closed.
struct ArchiveInfo {
    std::uint64_t archiveBytes = 0;
    std::uint64_t unpackedBytes = 0;
    std::uint64_t files = 0;
};

// Adds one item from its data, deflated here so that the archive's size is
// known while it grows.
bool AddItem(zipfixture::Writer& w, const std::string& name, const std::string& data, ArchiveInfo& info) {
    zipfixture::Entry e;
    e.name = name;
    e.data = zipfixture::Deflate(data, 6);
    // The data is already deflated, so the entry is marked raw and has to carry the unpacked size
    // and the CRC of the original data itself.
    e.raw = true;
    e.declaredSize = data.size();
    e.crc = zipfixture::Crc32(data);
    // A ZIP item has a local header of 30 bytes and a central one of 46, each followed by the
    // name. For the 14 characters of "small/0/f0.txt" that is 2 * (30 + 14) + 16 = 104 bytes
    // besides the data.
    info.archiveBytes += e.data.size() + 2 * (30 + name.size()) + 16;
    info.unpackedBytes += data.size();
    ++info.files;
    return w.Add(e);
}

bool MakeArchive(const std::string& path, std::uint64_t target, ArchiveInfo& info) {
    zipfixture::Writer w(path, /*zip64=*/true);
    // The fixed seed gives the same contents on each run with the same size.
    std::mt19937_64 gen(42);
    static const char* const kWords[] = {"phone",   "motion",   "tennis", "swing",  "golf", "module", "key",
                                         "vibrate", "joystick", "cursor", "packet", "game", "player", "tilt"};
    auto text = [&](size_t size) {
        std::string s;
        // One pass adds at most 14 characters, an 8-letter word, a separator and 5 digits, so the
        // string can pass size by 13 and still fit the reserve.
        s.reserve(size + 16);
        while (s.size() < size) {
            s += kWords[gen() % std::size(kWords)];
            s += (gen() % 9 == 0) ? '\n' : ' ';
            if (gen() % 5 == 0) s += std::to_string(gen() % 100000);
        }
        // Cuts off what the last word or number added beyond the requested size.
        s.resize(size);
        return s;
    };
    auto random = [&](size_t size) {
        std::string s(size, '\0');
        // Fills whole 8-byte steps; up to 7 bytes at the end would stay zero. The 4 MiB used below
        // divides evenly.
        for (size_t i = 0; i + 8 <= size; i += 8) {
            const std::uint64_t v = gen();
            std::memcpy(&s[i], &v, 8);
        }
        return s;
    };
    // A few thousand small files in a few folders.
    for (int i = 0; i < 3000; ++i)
        if (!AddItem(w, "small/" + std::to_string(i % 30) + "/f" + std::to_string(i) + ".txt", text(4096),
                     info))
            return false;
    // Then incompressible and text files in turn, 4 MiB each, up to the size.
    for (int i = 0; info.archiveBytes < target; ++i) {
        // Three of five files are noise: blob0 to blob2, then doc3 and doc4, then blob5. The size
        // is checked before each file, so the archive can end somewhat above the target. The 3,000
        // small files, about 11.7 MiB unpacked, are written even for a smaller target.
        const bool noise = i % 5 < 3;
        const std::string name = (noise ? "media/blob" : "text/doc") + std::to_string(i) + ".bin";
        if (!AddItem(w, name, noise ? random(4 << 20) : text(4 << 20), info)) return false;
    }
    // The file has to be closed before its size on disk is final.
    if (!w.Close()) return false;
    info.archiveBytes = fs::file_size(path);
    return true;
}

Run WithCore(const std::string& zip, const std::string& dest) {
    // Clears the peak left by building the archive or by an earlier round, which would otherwise
    // hide that of this run.
    ResetPeak();
    Run run;
    const auto start = Clock::now();
    const tavi::zip::UnzipResult r = tavi::zip::UnzipArchive(zip, dest);
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.ok = r.ok();
    run.peakKiB = StatusKiB("/proc/self/status", "VmHWM");
    if (!run.ok) std::fprintf(stderr, "unzip core: %s\n", r.error.c_str());
    return run;
}

Run WithInfoZip(const std::string& zip, const std::string& dest) {
    // -o overwrites without asking, so the child cannot stop at a prompt, and -q keeps the file
    // list out of the output.
    const benchsupport::ChildRun child = benchsupport::RunChild({"unzip", "-q", "-o", zip, "-d", dest});
    Run run;
    run.seconds = child.seconds;
    run.peakKiB = child.peakKiB;
    run.ok = child.ok;
    return run;
}

// Same files with the same bytes in both trees.
bool SameTrees(const std::string& a, const std::string& b) {
    std::uint64_t count = 0;
    for (const auto& e : fs::recursive_directory_iterator(a)) {
        if (!e.is_regular_file()) continue;
        const fs::path other = fs::path(b) / fs::relative(e.path(), a);
        // A file missing from b leaves y in a failed state. The four-iterator form of std::equal
        // also returns false when one file is only the beginning of the other.
        std::ifstream x(e.path(), std::ios::binary), y(other, std::ios::binary);
        if (!y || !std::equal(std::istreambuf_iterator<char>(x), std::istreambuf_iterator<char>(),
                              std::istreambuf_iterator<char>(y), std::istreambuf_iterator<char>()))
            return false;
        ++count;
    }
    // The loop above cannot see files that exist only in b; comparing the counts finds them. Empty
    // folders are not compared.
    std::uint64_t countB = 0;
    for (const auto& e : fs::recursive_directory_iterator(b)) countB += e.is_regular_file() ? 1 : 0;
    return count == countB;
}

}  // namespace

int main(int argc, char** argv) {
    const long mib = argc > 1 ? std::max(1L, std::strtol(argv[1], nullptr, 10)) : 200;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    std::string work;
    if (argc > 3) {
        // The process id gives a subfolder of its own, so the final remove_all leaves the folder
        // named by the user in place.
        work = std::string(argv[3]) + "/tavi-bench-unzip-" + std::to_string(::getpid());
        fs::create_directories(work);
    } else {
        std::string tmpl = (fs::temp_directory_path() / "tavi-bench-unzip-XXXXXX").string();
        // mkdtemp replaces the X characters in the string itself, so it needs a writable buffer,
        // and tmpl holds the real folder name afterwards.
        if (!::mkdtemp(tmpl.data())) return 2;
        work = tmpl;
    }
    const std::string zip = work + "/bench.zip";
    ArchiveInfo info;
    if (!MakeArchive(zip, static_cast<std::uint64_t>(mib) << 20, info)) {
        std::fprintf(stderr, "cannot write the archive\n");
        fs::remove_all(work);
        return 2;
    }
    const double unpackedMiB = info.unpackedBytes / 1048576.0;
    std::printf("bench_unzip: archive %.1f MiB, %llu files, %.1f MiB unpacked, %d rounds, in %s\n",
                info.archiveBytes / 1048576.0, static_cast<unsigned long long>(info.files), unpackedMiB,
                rounds, work.c_str());
    std::printf("baseline resident memory: %ld KiB\n", StatusKiB("/proc/self/status", "VmRSS"));

    const std::string coreDest = work + "/core";
    const std::string infoDest = work + "/infozip";
    // Warm the page cache for both, and check that both give the same tree.
    const Run warmCore = WithCore(zip, coreDest);
    const Run warmInfo = WithInfoZip(zip, infoDest);
    // The trees are compared here because the rounds below delete them.
    bool allOk = warmCore.ok && warmInfo.ok && SameTrees(coreDest, infoDest);
    std::printf("same files and bytes as unzip: %s\n", allOk ? "yes" : "NO");

    std::vector<double> coreRates, infoRates;
    long corePeak = 0, infoPeak = 0;
    std::printf("%-6s %14s %14s %16s %16s\n", "round", "core MiB/s", "unzip MiB/s", "core peak KiB",
                "unzip peak KiB");
    for (int i = 0; i < rounds; ++i) {
        // Both trees are removed before either tool is timed. The sync before each run writes out
        // pending data, so one tool does not pay for the deletions or for the other's output.
        fs::remove_all(coreDest);
        fs::remove_all(infoDest);
        ::sync();
        const Run c = WithCore(zip, coreDest);
        ::sync();
        const Run u = WithInfoZip(zip, infoDest);
        allOk = allOk && c.ok && u.ok;
        // Rates count unpacked bytes, not archive bytes: 300 MiB unpacked in 1.5 s is 200 MiB/s.
        coreRates.push_back(unpackedMiB / c.seconds);
        infoRates.push_back(unpackedMiB / u.seconds);
        corePeak = std::max(corePeak, c.peakKiB);
        infoPeak = std::max(infoPeak, u.peakKiB);
        std::printf("%-6d %14.1f %14.1f %16ld %16ld\n", i + 1, coreRates.back(), infoRates.back(), c.peakKiB,
                    u.peakKiB);
    }
    const double cm = Median(coreRates);
    const double um = Median(infoRates);
    std::printf("median (unpacked bytes per second): core %.1f MiB/s, unzip %.1f MiB/s, ratio %.0f%%\n", cm,
                um, um > 0 ? 100.0 * cm / um : 0.0);
    std::printf("peak resident memory: core process %ld KiB, unzip %ld KiB\n", corePeak, infoPeak);
    std::printf("all runs complete: %s\n", allOk ? "yes" : "NO");
    fs::remove_all(work);
    // A failed warm-up or a difference between the trees also gives 1, since allOk starts from
    // that check.
    return allOk ? 0 : 1;
}
