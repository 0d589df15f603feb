#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pf {

// The entries of a PDF's /Encrypt dictionary for its standard security handler (/Filter
// /Standard), as bytes and numbers; the cipher of its streams is found from /V and, from /V 4,
// the crypt filter /StmF names.
struct PdfStandardSecurity {
  enum class Cipher { Identity, Rc4, Aes128, Aes256 };

  int version = 0;                  // /V
  int revision = 0;                 // /R
  int keyBits = 0;                  // /Length, 0 when not given
  std::int64_t permissions = 0;     // /P
  std::string owner;                // /O
  std::string user;                 // /U
  std::string ownerKey;             // /OE (revisions 5 and 6)
  std::string userKey;              // /UE
  bool encryptMetadata = true;      // /EncryptMetadata
  Cipher streams = Cipher::Rc4;
};

// The file's key when the file opens without a password, as a reader opens it: its user password
// is empty, or else its owner password is (revisions 2 to 4: RC4 of 40 to 128 bits, AES-128;
// 5 and 6: AES-256). Nullopt when it needs a password, or its entries are of no revision known
// or do not hold together. `firstId` is the first string of the trailer's /ID.
std::optional<std::vector<std::uint8_t>> pdfFileKey(const PdfStandardSecurity& security,
                                                    std::span<const std::uint8_t> firstId);

// The data of a stream (or string) of object `number`, generation `generation`, decrypted with
// the file's key: RC4, or AES in CBC whose first 16 bytes are the initial vector, its padding
// dropped when it is one (a partial last block is dropped too).
std::vector<std::uint8_t> pdfDecrypted(PdfStandardSecurity::Cipher cipher, std::span<const std::uint8_t> fileKey,
                                       std::int64_t number, std::int64_t generation,
                                       std::span<const std::uint8_t> data);

}  // namespace pf
