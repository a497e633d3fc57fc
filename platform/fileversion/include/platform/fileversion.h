// File versions of Windows program files, read on any system.
//
// The games' programs are Windows PE files (32- or 64-bit) whose version
// resource (resource type 16) holds a VS_VERSIONINFO block; its value is the
// 52-byte fixed file information record with the file and product versions.
// The three steps mirror the usual size / read / query sequence:
//
//   uint32_t n = VersionInfoSize(path);            // 0: none
//   std::vector<uint8_t> block;
//   ReadVersionInfo(path, block);                   // the resource's bytes
//   const uint8_t* value; size_t length;
//   QueryRootValue(block.data(), block.size(), value, length);   // "\"
//   FixedFileInfo info;
//   DecodeFixedFileInfo(value, length, info);       // 52 bytes, signature
//
// The reader takes the file as untrusted: every offset and length is checked
// against the file before it is read, nothing is read outside the file, and
// anything that is not a PE image with a well-formed version resource gives
// "none". Only regular files are opened. Thread-safe (no shared state).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::fileversion {

// The fixed file information record (VS_FIXEDFILEINFO), little-endian on
// disk, field by field.
struct FixedFileInfo {
    uint32_t signature = 0;  // kFixedFileInfoSignature
    uint32_t strucVersion = 0;
    uint32_t fileVersionMS = 0;  // high 16 bits: major, low: minor
    uint32_t fileVersionLS = 0;  // high 16 bits: build, low: revision
    uint32_t productVersionMS = 0;
    uint32_t productVersionLS = 0;
    uint32_t fileFlagsMask = 0;
    uint32_t fileFlags = 0;
    uint32_t fileOS = 0;
    uint32_t fileType = 0;
    uint32_t fileSubtype = 0;
    uint32_t fileDateMS = 0;
    uint32_t fileDateLS = 0;
};

inline constexpr size_t kFixedFileInfoSize = 52;
inline constexpr uint32_t kFixedFileInfoSignature = 0xFEEF04BDu;
// The resource type of version resources (RT_VERSION).
inline constexpr uint32_t kVersionResourceType = 16;
// A version block's own length is a 16-bit field; a resource that claims
// more than this limit is not a version resource.
inline constexpr uint32_t kMaxVersionInfoSize = 1u << 20;

// Writes the 52 bytes of the record to out.
void EncodeFixedFileInfo(const FixedFileInfo& info, uint8_t (&out)[kFixedFileInfoSize]);
// False unless size is exactly 52 and the signature matches.
bool DecodeFixedFileInfo(const uint8_t* data, size_t size, FixedFileInfo& out);

// Size in bytes of the version resource of the program file; 0 when the file
// is missing, no regular file, no PE image or has no version resource.
uint32_t VersionInfoSize(const std::string& path);
// The version resource's bytes; false (block emptied) when there is none.
bool ReadVersionInfo(const std::string& path, std::vector<uint8_t>& block);
// The same two steps on an image held in memory (a file's whole content).
uint32_t VersionInfoSizeOfImage(const uint8_t* image, size_t size);
bool VersionInfoOfImage(const uint8_t* image, size_t size, std::vector<uint8_t>& block);

// The value of the root block ("\") of a version resource: the bytes that
// follow the block's "VS_VERSION_INFO" key, wValueLength of them. False when
// the block is malformed or has no value. value points into block.
bool QueryRootValue(const uint8_t* block, size_t size, const uint8_t*& value, size_t& length);

// All steps: the fixed record of the program file; false when any fails.
bool ReadFixedFileInfo(const std::string& path, FixedFileInfo& out);
// "major.minor.build.revision" of the file version, each a decimal 16-bit
// number.
std::string FileVersionText(const FixedFileInfo& info);
// FileVersionText of the program file; empty when it has none.
std::string FileVersionOf(const std::string& path);

}  // namespace platform::fileversion
