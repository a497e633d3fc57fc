#include <swing/model_source.h>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace swing {
namespace {

std::string Number(double v) {
    char text[40];
    // 17 significant digits read back as the same double.
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

std::string Header(const std::string& what, const std::string& command,
                   const std::vector<std::string>& notes) {
    std::string out = "// " + what + " Generated: do not edit.\n//\n";
    out += "// Made by tools/swing (tools/swing/README.md tells the swing model). To make\n";
    out += "// it again, from the repository root:\n";
    out += "//   cmake -B build && cmake --build build --target tavi_swing_train\n";
    out += "//   " + command + "\n";
    for (const std::string& note : notes) out += "// " + note + "\n";
    out += "// Values in the order the classifier reads them: the input scaling\n";
    out += "// (minimum, half-range) per input, then layer by layer, unit by unit,\n";
    out += "// each unit's bias followed by its weights by input index.\n";
    return out;
}

std::string Model(const char* type, const char* name, const Network& n) {
    std::string out = "const " + std::string(type) + " " + name +
                      " = {\n    {\n        // input scaling: minimum, half-range\n";
    for (size_t i = 0; i < n.minimum.size(); ++i)
        out += "        {" + Number(n.minimum[i]) + ", " + Number(n.halfRange[i]) + "},\n";
    out += "    },\n    {\n";
    size_t k = 0;
    for (size_t l = 1; l < n.layers.size(); ++l) {
        for (int j = 0; j < n.layers[l]; ++j) {
            out += "        // layer " + std::to_string(l) + ", unit " + std::to_string(j) + ": bias, then " +
                   std::to_string(n.layers[l - 1]) + " weights\n";
            for (int i = 0; i <= n.layers[l - 1]; ++i) {
                out += i % 4 == 0 ? "        " : " ";
                out += Number(n.values[k++]) + ",";
                if (i % 4 == 3 || i == n.layers[l - 1]) out += "\n";
            }
        }
    }
    out += "    }};\n";
    return out;
}

}  // namespace

std::string TennisModelSource(const Network& standard, const Network& partner, const std::string& command,
                              const std::vector<std::string>& notes) {
    std::string out = Header("Model values of the tennis stroke classifier.", command, notes);
    out +=
        "#include <modules/tennis/swing_classifier.h>\n\nnamespace modules::tennis {\n\n// clang-format "
        "off\n";
    out +=
        "// Standard editions: 90-30-15-13.\n" + Model("StandardSwingModel", "kStandardSwingModel", standard);
    out += "\n// Partner editions: 90-20-13.\n" + Model("PartnerSwingModel", "kPartnerSwingModel", partner);
    out += "// clang-format on\n\n}  // namespace modules::tennis\n";
    return out;
}

std::string GolfModelSource(const Network& network, const std::string& command,
                            const std::vector<std::string>& notes) {
    std::string out = Header("Model values of the golf stroke classifier (210-15-4).", command, notes);
    out += "#include <modules/golf/golf_classifier.h>\n\nnamespace modules::golf {\n\n// clang-format off\n";
    out += Model("GolfSwingModel", "kGolfSwingModel", network);
    out += "// clang-format on\n\n}  // namespace modules::golf\n";
    return out;
}

std::string TablesText(const std::vector<const Network*>& networks) {
    std::string out = "swing tables 1\n" + std::to_string(networks.size()) + "\n";
    for (const Network* n : networks) {
        out += std::to_string(n->layers.size());
        for (int l : n->layers) out += " " + std::to_string(l);
        out += "\n";
        for (size_t i = 0; i < n->minimum.size(); ++i)
            out += Number(n->minimum[i]) + " " + Number(n->halfRange[i]) + "\n";
        for (double v : n->values) out += Number(v) + "\n";
    }
    return out;
}

bool LoadTables(const std::string& path, std::vector<Network>& networks, std::string& error) {
    networks.clear();
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (!f) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    auto fail = [&](const char* why) {
        std::fclose(f);
        networks.clear();
        error = path + ": " + why;
        return false;
    };
    int version = 0, count = 0;
    if (std::fscanf(f, "swing tables %d %d", &version, &count) != 2 || version != 1 || count < 1 || count > 4)
        return fail("not a tables file of version 1");
    for (int k = 0; k < count; ++k) {
        Network n;
        int layers = 0;
        if (std::fscanf(f, "%d", &layers) != 1 || layers < 2 || layers > 8) return fail("bad layer count");
        for (int l = 0; l < layers; ++l) {
            int size = 0;
            if (std::fscanf(f, "%d", &size) != 1 || size < 1 || size > 1000) return fail("bad layer size");
            n.layers.push_back(size);
        }
        n.minimum.resize(n.layers[0]);
        n.halfRange.resize(n.layers[0]);
        for (int i = 0; i < n.layers[0]; ++i)
            if (std::fscanf(f, "%lf %lf", &n.minimum[i], &n.halfRange[i]) != 2 || !std::isfinite(n.minimum[i]) ||
                !std::isfinite(n.halfRange[i]) || n.halfRange[i] == 0)
                return fail("bad input scaling");
        n.values.resize(ValueCount(n.layers));
        for (double& v : n.values)
            if (std::fscanf(f, "%lf", &v) != 1 || !std::isfinite(v)) return fail("bad or missing value");
        networks.push_back(std::move(n));
    }
    char rest = 0;
    if (std::fscanf(f, " %c", &rest) == 1) return fail("more than the tables");
    std::fclose(f);
    return true;
}

bool WriteWhole(const std::string& path, const std::string& text, std::string& error) {
    const std::string temp = path + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = temp + ": " + std::strerror(errno);
        return false;
    }
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = temp + ": " + std::strerror(errno);
            ::close(fd);
            ::unlink(temp.c_str());
            return false;
        }
        done += static_cast<size_t>(n);
    }
    const bool synced = ::fsync(fd) == 0;
    const int syncError = errno;
    if (::close(fd) != 0 || !synced) {
        error = temp + ": " + std::strerror(synced ? errno : syncError);
        ::unlink(temp.c_str());
        return false;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        error = path + ": " + std::strerror(errno);
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace swing
