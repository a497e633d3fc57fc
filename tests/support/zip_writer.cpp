#include "zip_writer.h"

#include <zip.h>
#include <zlib.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

namespace zipfixture {

Entry File(std::string name, std::string data, int method) {
    Entry e;
    e.name = std::move(name);
    e.data = std::move(data);
    e.method = method;
    return e;
}

Entry Folder(std::string name) {
    Entry e;
    e.name = std::move(name);
    e.method = 0;
    e.externalAttr = 0x10;  // MS-DOS folder attribute
    return e;
}

Entry Symlink(std::string name, std::string target) {
    Entry e;
    e.name = std::move(name);
    e.data = std::move(target);
    e.method = 0;
    e.versionMadeBy = kMadeByUnix;
    e.externalAttr = static_cast<unsigned long>(S_IFLNK | 0777) << 16;
    return e;
}

Entry UnixFile(std::string name, std::string data, unsigned mode) {
    Entry e = File(std::move(name), std::move(data));
    e.versionMadeBy = kMadeByUnix;
    e.externalAttr = static_cast<unsigned long>(S_IFREG | mode) << 16;
    return e;
}

std::string Deflate(std::string_view data, int level) {
    z_stream zs{};
    if (deflateInit2(&zs, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    std::string out(deflateBound(&zs, static_cast<uLong>(data.size())) + 16, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    const int r = deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return r == Z_STREAM_END ? out : std::string();
}

unsigned long Crc32(std::string_view data) {
    return crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(data.data()),
                 static_cast<uInt>(data.size()));
}

Writer::Writer(const std::string& path, bool zip64) : zip64_(zip64) {
    zf_ = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    ok_ = zf_ != nullptr;
}

Writer::~Writer() { Close(); }

bool Writer::Add(const Entry& e) {
    if (!zf_) return false;
    zip_fileinfo info{};
    info.tmz_date.tm_year = 2024;
    info.tmz_date.tm_mon = 0;
    info.tmz_date.tm_mday = 1;
    info.external_fa = e.externalAttr;
    const int method = e.method == 0 ? 0 : Z_DEFLATED;
    int r =
        zipOpenNewFileInZip4_64(zf_, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method,
                                method == 0 ? 0 : e.level, e.raw ? 1 : 0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY,
                                nullptr, 0, e.versionMadeBy, e.flagBase, zip64_ ? 1 : 0);
    // Names may hold bytes a C string cannot (a NUL): minizip takes the
    // name as a C string, so such names are patched in by the caller.
    size_t done = 0;
    while (r == ZIP_OK && done < e.data.size()) {
        const unsigned chunk = static_cast<unsigned>(std::min<size_t>(e.data.size() - done, 1u << 20));
        r = zipWriteInFileInZip(zf_, e.data.data() + done, chunk);
        done += chunk;
    }
    if (r == ZIP_OK) r = e.raw ? zipCloseFileInZipRaw64(zf_, e.declaredSize, e.crc) : zipCloseFileInZip(zf_);
    ok_ = ok_ && r == ZIP_OK;
    return r == ZIP_OK;
}

bool Writer::Close() {
    if (!zf_) return ok_;
    const int r = zipClose(zf_, nullptr);
    zf_ = nullptr;
    ok_ = ok_ && r == ZIP_OK;
    return ok_;
}

bool WriteZip(const std::string& path, const std::vector<Entry>& entries, bool zip64) {
    Writer w(path, zip64);
    for (const Entry& e : entries)
        if (!w.Add(e)) return false;
    return w.Close();
}

}  // namespace zipfixture
