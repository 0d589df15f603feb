/*
 * Reads and writes property lists, telling the binary form from XML by a leading "bplist"
 * signature. readBytes checks size and dispatches for bytes in memory, then hands the failure
 * reason to the caller or logs it. readPropertyListFile peeks at the first bytes of a regular
 * file. The binary form, or an empty file, is gathered whole and passed to readBytes; XML is
 * streamed to the chunked reader, which first gets back the bytes already peeked.
 * writePropertyListFile writes atomically and falls back to the binary form when XML cannot hold
 * the strings.
 */
#include "Platform/PropertyList.h"

#include <algorithm>
#include <cstring>
#include <vector>
#include <string_view>

#include "Platform/FileAccess.h"
#include "Platform/Log.h"
#include "Platform/PlistBinary.h"
#include "Platform/PlistXml.h"

namespace pf {

namespace {

// readPropertyList's work.
std::optional<PlistValue> readBytes(std::span<const std::uint8_t> bytes, std::string* error)
{
  std::string reason;
  std::optional<PlistValue> value;
  // Empty input is checked before the size limit and the signature, so it gets its own reason
  // rather than a parser error.
  if (bytes.empty()) {
    reason = "property list is empty";
  } else if (bytes.size() > limits::kPropertyListBytes) {
    reason = "property list of " + std::to_string(bytes.size()) + " bytes exceeds the limit of " +
             std::to_string(limits::kPropertyListBytes) + " bytes";
  } else if (bytes.size() >= 6 && std::memcmp(bytes.data(), "bplist", 6) == 0) {
    value = plist_detail::readBinaryPropertyList(bytes, reason);
  } else {
    value = plist_detail::readXmlPropertyList(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), reason);
  }
  // The reason goes to the caller's string when one is given, and otherwise to the log, never to
  // both.
  if (!value) {
    if (error) {
      *error = reason;
    } else {
      log("Error, %@", reason);
    }
  }
  return value;
}

}  // namespace

std::optional<PlistValue> readPropertyList(std::span<const std::uint8_t> bytes, std::string* error)
{
  return readBytes(bytes, error);
}

std::optional<PlistValue> readPropertyList(std::string_view bytes, std::string* error)
{
  return readPropertyList(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), error);
}

std::optional<PlistValue> readPropertyListFile(const std::filesystem::path& path)
{
  std::optional<PlistValue> value;
  const bool read = readRegularFileInChunks(path, limits::kPropertyListBytes, [&](const FileChunkReader& next) {
    bool failed = false;  // a read failed: logged already, nothing more to say
    // Turns a negative count into 0, so every loop below stops, and remembers the failure in
    // `failed`.
    const auto pull = [&](std::uint8_t* into, std::size_t capacity) {
      const std::ptrdiff_t count = next(reinterpret_cast<char*>(into), capacity);
      failed = failed || count < 0;
      return std::max<std::ptrdiff_t>(count, 0);
    };
    // The first bytes tell the forms apart. XML is then read as it comes and never held whole;
    // the binary form is read whole, as its offsets point anywhere in the file.
    constexpr std::size_t kChunkBytes = 64 * 1024;
    std::vector<std::uint8_t> bytes(kChunkBytes);
    std::size_t done = 0;
    // count starts at 1 only to enter the loop, which runs until at least 6 bytes or the end of
    // the file. Short reads of 4 and then 3 bytes leave done at 7.
    for (std::ptrdiff_t count = 1; count > 0 && done < 6;) {
      count = pull(bytes.data() + done, bytes.size() - done);
      done += static_cast<std::size_t>(count);
    }
    if (failed) {
      return;
    }
    // An empty file also takes this path, so readBytes reports it as empty.
    if (done == 0 || (done >= 6 && std::memcmp(bytes.data(), "bplist", 6) == 0)) {
      for (std::ptrdiff_t count = 1; count > 0;) {
        // The buffer doubles when full: 64 KiB, then 128 KiB, and so on.
        if (done == bytes.size()) {
          bytes.resize(bytes.size() * 2);
        }
        count = pull(bytes.data() + done, bytes.size() - done);
        done += static_cast<std::size_t>(count);
      }
      if (!failed) {
        // Trimming to the bytes actually read keeps the buffer's unused tail away from the size
        // check and the parser.
        bytes.resize(done);
        value = readBytes(bytes, nullptr);
      }
      return;
    }
    std::size_t handed = 0;  // of the first bytes
    std::string reason;
    value = plist_detail::readXmlPropertyListInChunks(
        [&](char* into, std::size_t capacity) -> std::ptrdiff_t {
          // Once the peeked bytes are handed over, reads go to the file; after a failed read it
          // returns -1 instead of reading again.
          if (handed == done) {
            return failed ? -1 : pull(reinterpret_cast<std::uint8_t*>(into), capacity);
          }
          // This hands back the peeked bytes first: with done at 7 and capacity 4, the calls give
          // 4 and then 3.
          const std::size_t count = std::min(capacity, done - handed);
          std::memcpy(into, bytes.data() + handed, count);
          handed += count;
          return static_cast<std::ptrdiff_t>(count);
        },
        reason);
    // A failed read was already logged, so only a parse reason is logged here.
    if (!value && !failed) {
      log("Error, %@", reason);
    }
  });
  if (!read) {
    return std::nullopt;  // logged with the reason
  }
  // value also stays empty when the callback returned early after a failed read.
  if (!value) {
    log("Error, could not read property list file %@", path.string());
  }
  return value;
}

std::optional<std::string> xmlPropertyList(const PlistValue& value)
{
  return plist_detail::writeXmlPropertyList(value);
}

std::optional<std::vector<std::uint8_t>> binaryPropertyList(const PlistValue& value)
{
  return plist_detail::writeBinaryPropertyList(value);
}

bool writePropertyListFile(const PlistValue& value, const std::filesystem::path& path, PlistFormat format,
                           std::string* reason)
{
  // The writers below log why they made nothing.
  const auto notExpressible = [reason] {
    if (reason != nullptr) {
      *reason = "the content cannot be written as a property list";
    }
    return false;
  };
  if (format == PlistFormat::Binary) {
    const auto bytes = binaryPropertyList(value);
    return bytes ? writeFileAtomically(path, *bytes, reason) : notExpressible();
  }
  // This flag separates strings XML cannot hold from other refusals, and only that case retries in
  // binary.
  bool unexpressibleText = false;
  const auto text = plist_detail::writeXmlPropertyList(value, &unexpressibleText);
  if (!text && unexpressibleText) {
    // Nothing is lost: the binary form holds every character, and readers tell the forms apart.
    log("Warning, %@ holds characters XML cannot express and is saved as a binary property list",
        path.string());
    // The recursion stops after one step, because the format is now Binary.
    return writePropertyListFile(value, path, PlistFormat::Binary, reason);
  }
  if (!text) {
    return notExpressible();
  }
  return writeFileAtomically(
      path, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text->data()), text->size()), reason);
}

}  // namespace pf
