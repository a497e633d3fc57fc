// File and text utilities.
#include <palmhub/configutil.h>

#include <platform/utf.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include <sys/stat.h>

namespace palmhub {
namespace {

using platform::ToUtf8;
std::u16string FromUtf8(const char* s) { return s ? platform::FromUtf8(s) : std::u16string(); }

bool IsAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Appends text padded with spaces to width (left-justified with '-').
void AppendPadded(std::u16string& out, std::u16string_view text, int width, bool left) {
    // Width 5 with a text of 3 units gives 2 spaces; a width of -1 (none given) or one not above
    // the length gives 0.
    const size_t pad = width > 0 && static_cast<size_t>(width) > text.size() ? width - text.size() : 0;
    if (!left) out.append(pad, u' ');
    out.append(text);
    if (left) out.append(pad, u' ');
}

// W is kept apart from L because it has no counterpart in the C format: it picks wide text for
// strings and characters and adds nothing to a number's spec.
enum class Len { None, HH, H, L, LL, J, Z, T, BigL, W };

constexpr int kMaxField = 65535;  // widths and precisions are clamped to this

// Formats one numeric conversion with snprintf and appends it.
template <typename T>
void AppendNumber(std::u16string& out, const std::string& spec, T value) {
    // T must be the type that spec names, as snprintf cannot check it. Most results fit this
    // buffer; longer ones are formatted a second time at their exact size.
    char small[128];
    const int n = std::snprintf(small, sizeof small, spec.c_str(), value);
    if (n < 0) return;
    // snprintf returns the length without the terminating zero, so a result of 128 characters no
    // longer fits and takes the path below.
    if (static_cast<size_t>(n) < sizeof small) {
        for (int i = 0; i < n; ++i) out += char16_t(static_cast<unsigned char>(small[i]));
        return;
    }
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), spec.c_str(), value);
    for (int i = 0; i < n; ++i) out += char16_t(static_cast<unsigned char>(big[static_cast<size_t>(i)]));
}

}  // namespace

// Walks the format once, copying plain text and parsing each conversion into flags, width,
// precision and length. Numbers go to snprintf through a rebuilt narrow spec; texts and characters
// are handled here, since snprintf has no UTF-16 arguments. For example "%-5d|" with 42 rebuilds
// "%-5d" and yields "42", three spaces and "|". The argument types must match the format, because
// each va_arg moves on by the type read.
std::u16string VFormatText(const char16_t* format, va_list args) {
    std::u16string out;
    if (!format) return out;
    va_list ap;
    // Works on a copy, so the caller's list is not advanced and still needs its own va_end.
    va_copy(ap, args);
    const char16_t* p = format;
    while (*p) {
        if (*p != u'%') {
            out += *p++;
            continue;
        }
        // Remembers the percent sign, so that an incomplete or unknown conversion can be copied
        // out whole.
        const char16_t* start = p++;
        if (*p == u'%') {
            out += u'%';
            ++p;
            continue;
        }
        // Zeros are taken here before the width is read: "%05d" gives the flag '0' and the width
        // 5.
        std::string flags;
        while (*p == u'-' || *p == u'+' || *p == u' ' || *p == u'#' || *p == u'0') flags += char(*p++);
        int width = -1;
        if (*p == u'*') {
            width = va_arg(ap, int);
            // As in C, a negative '*' width means left-justified: -8 becomes the flag '-' and
            // width 8. INT_MIN is handled apart because negating it overflows an int.
            if (width < 0) {
                flags += '-';
                width = width == INT_MIN ? kMaxField : -width;
            }
            ++p;
        } else if (IsAsciiDigit(*p)) {
            width = 0;
            while (IsAsciiDigit(*p)) {
                width = width * 10 + (*p - u'0');
                // Clamping after each digit keeps the next multiplication within int, however many
                // digits the format has.
                if (width > kMaxField) width = kMaxField;
                ++p;
            }
        }
        if (width > kMaxField) width = kMaxField;
        int precision = -1;
        if (*p == u'.') {
            ++p;
            // A point without digits means precision 0, which differs from no precision at all
            // (-1).
            precision = 0;
            if (*p == u'*') {
                precision = va_arg(ap, int);
                // A negative '*' precision counts as not given, as in C.
                if (precision < 0) precision = -1;
                ++p;
            } else {
                while (IsAsciiDigit(*p)) {
                    precision = precision * 10 + (*p - u'0');
                    if (precision > kMaxField) precision = kMaxField;
                    ++p;
                }
            }
            if (precision > kMaxField) precision = kMaxField;
        }
        Len len = Len::None;
        std::string lenText;
        if (*p == u'h') {
            ++p;
            if (*p == u'h') {
                ++p;
                len = Len::HH;
                lenText = "hh";
            } else {
                len = Len::H;
                lenText = "h";
            }
        } else if (*p == u'l') {
            ++p;
            if (*p == u'l') {
                ++p;
                len = Len::LL;
                lenText = "ll";
            } else {
                len = Len::L;
                lenText = "l";
            }
        } else if (*p == u'j') {
            ++p;
            len = Len::J;
            lenText = "j";
        } else if (*p == u'z') {
            ++p;
            len = Len::Z;
            lenText = "z";
        } else if (*p == u't') {
            ++p;
            len = Len::T;
            lenText = "t";
        } else if (*p == u'L') {
            ++p;
            len = Len::BigL;
            lenText = "L";
        } else if (*p == u'w') {
            ++p;
            len = Len::W;
        }
        const char16_t conv = *p;
        // "50%" ends up here: the "50" has been copied already, and the lone "%" is copied now.
        // Stepping past the zero would read beyond the format.
        if (!conv) {  // incomplete conversion at the end: copy it
            out.append(start, p);
            break;
        }
        ++p;
        const bool left = flags.find('-') != std::string::npos;
        std::string spec = "%" + flags;
        if (width >= 0) spec += std::to_string(width);
        if (precision >= 0) spec += "." + std::to_string(precision);

        switch (conv) {
        case u'd':
        case u'i': {
            spec += (len == Len::W ? std::string() : lenText) + char(conv);
            switch (len) {
            // Variadic arguments narrower than int arrive as int, so hh and h read an int and
            // leave the narrowing to snprintf: "%hhd" with 300 prints 44.
            case Len::HH: AppendNumber(out, spec, va_arg(ap, int)); break;
            case Len::H: AppendNumber(out, spec, va_arg(ap, int)); break;
            case Len::L: AppendNumber(out, spec, va_arg(ap, long)); break;
            case Len::LL: AppendNumber(out, spec, va_arg(ap, long long)); break;
            case Len::J: AppendNumber(out, spec, va_arg(ap, intmax_t)); break;
            // ptrdiff_t stands in for the signed type that matches size_t.
            case Len::Z: AppendNumber(out, spec, va_arg(ap, ptrdiff_t)); break;
            case Len::T: AppendNumber(out, spec, va_arg(ap, ptrdiff_t)); break;
            default: AppendNumber(out, spec, va_arg(ap, int)); break;
            }
            break;
        }
        case u'u':
        case u'o':
        case u'x':
        case u'X': {
            spec += (len == Len::W ? std::string() : lenText) + char(conv);
            switch (len) {
            case Len::HH: AppendNumber(out, spec, va_arg(ap, unsigned)); break;
            case Len::H: AppendNumber(out, spec, va_arg(ap, unsigned)); break;
            case Len::L: AppendNumber(out, spec, va_arg(ap, unsigned long)); break;
            case Len::LL: AppendNumber(out, spec, va_arg(ap, unsigned long long)); break;
            case Len::J: AppendNumber(out, spec, va_arg(ap, uintmax_t)); break;
            case Len::Z: AppendNumber(out, spec, va_arg(ap, size_t)); break;
            case Len::T: AppendNumber(out, spec, va_arg(ap, size_t)); break;
            default: AppendNumber(out, spec, va_arg(ap, unsigned)); break;
            }
            break;
        }
        case u'e':
        case u'E':
        case u'f':
        case u'F':
        case u'g':
        case u'G':
        case u'a':
        case u'A':
            // A float arrives as a double, so L is the one modifier that changes the type read;
            // the others are left out of the spec.
            if (len == Len::BigL) {
                spec += std::string("L") + char(conv);
                AppendNumber(out, spec, va_arg(ap, long double));
            } else {
                spec += char(conv);
                AppendNumber(out, spec, va_arg(ap, double));
            }
            break;
        case u'p':
            // Rebuilt from '-' and the width alone, because C leaves the other flags and a
            // precision undefined for %p.
            spec = std::string("%") + (left ? "-" : "") + (width >= 0 ? std::to_string(width) : "") + "p";
            AppendNumber(out, spec, va_arg(ap, void*));
            break;
        case u's':
        case u'S': {
            // The capital letter means narrow unless l or w makes it wide, and h makes either
            // letter narrow: %S and %hs read UTF-8, %s and %lS read UTF-16.
            const bool narrow = (conv == u'S' && len != Len::L && len != Len::W) || len == Len::H;
            std::u16string text;
            if (narrow) {
                const char* s = va_arg(ap, const char*);
                text = s ? FromUtf8(s) : u"(null)";
            } else {
                const char16_t* s = va_arg(ap, const char16_t*);
                text = s ? std::u16string(s) : u"(null)";
            }
            // Precision counts UTF-16 units after conversion, not UTF-8 bytes. The text is read to
            // its end before the cut, so it needs a terminating zero even when a precision is
            // given.
            if (precision >= 0 && text.size() > static_cast<size_t>(precision))
                text.resize(static_cast<size_t>(precision));
            AppendPadded(out, text, width, left);
            break;
        }
        case u'c':
        case u'C': {
            const bool narrow = (conv == u'C' && len != Len::L && len != Len::W) || len == Len::H;
            const int v = va_arg(ap, int);
            // Going through unsigned char keeps a negative char from being sign-extended: -23
            // becomes 0x00E9, not 0xFFE9.
            const char16_t ch = narrow ? char16_t(static_cast<unsigned char>(v)) : char16_t(v);
            AppendPadded(out, std::u16string_view(&ch, 1), width, left);
            break;
        }
        // The pointer is still consumed, so that later conversions read their own arguments.
        case u'n':
            (void)va_arg(ap, void*);  // never written
            break;
        // No argument is consumed here, since its type cannot be known.
        default:
            out.append(start, p);  // unknown conversion: copied as it stands
            break;
        }
    }
    va_end(ap);
    return out;
}

std::u16string FormatText(const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    std::u16string out = VFormatText(format, args);
    va_end(args);
    return out;
}

bool FileExists(const char16_t* path) {
    if (!path || !*path) return false;
    struct stat st {};
    // lstat looks at the entry itself and does not follow a link, which is why a dangling link is
    // found. Other failures, such as a parent folder that may not be searched, also give false.
    return ::lstat(ToUtf8(path).c_str(), &st) == 0;
}

int GetFileSize(const char16_t* path) {
    if (!path || !*path) return 0;
    std::FILE* f = std::fopen(ToUtf8(path).c_str(), "rb");
    if (!f) return 0;
    int size = 0;
    struct stat st {};
    // The open file is examined rather than the path, so type and size belong to the same file.
    // The type test is needed because fopen can open a folder for reading on Linux.
    if (::fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && fseeko(f, 0, SEEK_END) == 0) {
        const off_t end = ftello(f);
        // An empty file, a failed ftello (-1) and a size above INT_MAX all leave 0, so callers
        // cannot tell these cases apart.
        if (end > 0 && end <= INT_MAX) size = static_cast<int>(end);
    }
    std::fclose(f);
    return size;
}

// The loop does not run for an empty text, so it passes; ParseConfigNumber relies on this to read
// it as 0.
bool IsDigits(std::u16string_view text) {
    for (char16_t c : text)
        if (!IsAsciiDigit(c)) return false;
    return true;
}

bool ParseConfigNumber(std::u16string_view text, int32_t& out) {
    if (!IsDigits(text)) return false;
    // 64 bits wide so that the step past the limit can be seen: "2147483648" reaches 214748364
    // after nine digits, then 2147483648, and is refused. Checking at each digit also keeps long
    // texts from overflowing; leading zeros do no harm, so "007" is 7.
    int64_t value = 0;
    for (char16_t c : text) {
        value = value * 10 + (c - u'0');
        if (value > INT32_MAX) return false;  // too large for 32 bits: not a number
    }
    // Written after the last digit has passed, which leaves out untouched on failure.
    out = static_cast<int32_t>(value);
    return true;
}

}  // namespace palmhub
