// libFuzzer entry point over the version reader: any bytes as a program
// file's content. Built into the seeded-corpus test
// (test_fileversion_corpus.cpp) and, with a compiler that has
// -fsanitize=fuzzer, as a real fuzzer.
#include <platform/fileversion.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace platform::fileversion;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint32_t reported = VersionInfoSizeOfImage(data, size);
    std::vector<uint8_t> block;
    const bool got = VersionInfoOfImage(data, size, block);
    // The size step and the read step agree, and a block is never larger
    // than its limit or the image it came from.
    if (got != (reported != 0) || (got && block.size() != reported) || block.size() > kMaxVersionInfoSize ||
        block.size() > size)
        std::abort();
    // The root query on the block and on the raw bytes themselves.
    const std::vector<uint8_t>* const sources[] = {&block, nullptr};
    for (const std::vector<uint8_t>* b : sources) {
        const uint8_t* base = b ? b->data() : data;
        const size_t n = b ? b->size() : size;
        const uint8_t* value = nullptr;
        size_t length = 0;
        if (!QueryRootValue(base, n, value, length)) continue;
        if (value < base || length == 0 || length > n || static_cast<size_t>(value - base) > n - length)
            std::abort();
        FixedFileInfo info;
        if (DecodeFixedFileInfo(value, length, info) && FileVersionText(info).size() > 23) std::abort();
    }
    return 0;
}
