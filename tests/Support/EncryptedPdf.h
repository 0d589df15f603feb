/*
 * Builds small PDF files encrypted by the standard security handler, as bytes for tests and
 * benchmarks. encryptedPdf derives a file key and the /O and /U entries: from MD5 and RC4 for
 * revisions up to 4, or from salted SHA-2 hashes for revisions 5 and 6, where /OE, /UE and /Perms
 * wrap a fixed 32-byte key. It then encrypts each object's stream, adds the /Encrypt dictionary as
 * the last object, and hands everything to hostile::assembledPdf with /Encrypt and /ID in the
 * trailer. The helpers in namespace encryption wrap nettle's MD5, RC4, AES-CBC and SHA-2.
 * encryptedPagePdf and encryptedInlineImagePdf build page content on top of encryptedPdf.
 */
#pragma once

// PDFs encrypted by the standard security handler, written here from the handler's published
// algorithms (RC4 of 40 and 128 bits, AES-128 and AES-256 crypt filters), for the tests and the
// benchmarks of the picture count of encrypted files. Only streams are encrypted: the objects
// given hold no strings.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <nettle/aes.h>
#include <nettle/arcfour.h>
#include <nettle/cbc.h>
#include <nettle/md5.h>
#include <nettle/sha2.h>

#include "Support/HostilePdf.h"

namespace hostile {

// version goes to /V and revision to /R. A revision of 4 or less takes the MD5 and RC4 branch of
// encryptedPdf; any higher one takes the hashed branch. A version of 4 or more adds a /StdCF crypt
// filter whose /CFM is method.
struct PdfEncryption {
  int version = 2;             // /V: 1 and 2 RC4, 4 a crypt filter, 5 AES-256
  int revision = 3;            // /R
  int keyBits = 128;           // /Length
  std::string method;          // /V 4 and 5: the /CFM of the crypt filter (V2, AESV2, AESV3)
  // When false, revision 4 adds four 0xFF bytes to the key hash, the dictionary gets
  // /EncryptMetadata false, and streams of objects holding "/Type /Metadata" stay plain.
  bool encryptMetadata = true;
  std::string userPassword;    // empty: the file opens without a password
  std::string ownerPassword = "owner";
  std::string name;            // for the tests' traces
};

inline const std::vector<PdfEncryption>& encryptionsOpenedWithoutPassword()
{
  // Fields in order: version, revision, key bits, method, encryptMetadata, user password, owner
  // password, name. Every entry has an empty user password except the last, which has an empty
  // owner password instead.
  static const std::vector<PdfEncryption> all = {
      {1, 2, 40, "", true, "", "owner", "RC4 40 bits (R2)"},
      {2, 3, 128, "", true, "", "owner", "RC4 128 bits (R3)"},
      {2, 3, 56, "", true, "", "owner", "RC4 56 bits (R3)"},
      {4, 4, 128, "V2", true, "", "owner", "RC4 crypt filter (R4)"},
      {4, 4, 128, "AESV2", true, "", "owner", "AES-128 (R4)"},
      {4, 4, 128, "AESV2", false, "", "owner", "AES-128, metadata plain (R4)"},
      {5, 5, 256, "AESV3", true, "", "owner", "AES-256 (R5)"},
      {5, 6, 256, "AESV3", true, "", "owner", "AES-256 (R6)"},
      {2, 3, 128, "", true, "user", "", "RC4 128 bits, the owner's password empty (R3)"},
  };
  return all;
}

namespace encryption {

using Bytes = std::string;

inline const Bytes& padding()
{
  // The length 32 is given explicitly because the bytes contain zeros, which would otherwise end
  // the string early.
  static const Bytes bytes("\x28\xBF\x4E\x5E\x4E\x75\x8A\x41\x64\x00\x4E\x56\xFF\xFA\x01\x08\x2E\x2E\x00\xB6\xD0\x68\x3E"
                           "\x80\x2F\x0C\xA9\xFE\x64\x53\x69\x7A",
                           32);
  return bytes;
}

inline const std::uint8_t* u8(const Bytes& bytes)
{
  // nettle takes unsigned bytes, so the string's characters are viewed as uint8_t without copying.
  return reinterpret_cast<const std::uint8_t*>(bytes.data());
}

inline Bytes md5(const Bytes& data)
{
  md5_ctx context;
  md5_init(&context);
  md5_update(&context, data.size(), u8(data));
  Bytes out(MD5_DIGEST_SIZE, '\0');
  md5_digest(&context, out.size(), reinterpret_cast<std::uint8_t*>(out.data()));
  return out;
}

inline Bytes rc4(const Bytes& key, const Bytes& data)
{
  arcfour_ctx context;
  // A fresh context is keyed on every call, so the key stream restarts and the same call both
  // encrypts and decrypts.
  arcfour_set_key(&context, key.size(), u8(key));
  Bytes out(data.size(), '\0');
  arcfour_crypt(&context, out.size(), reinterpret_cast<std::uint8_t*>(out.data()), u8(data));
  return out;
}

inline Bytes xored(Bytes key, int with)
{
  for (char& c : key) {
    // Used for the 19 extra RC4 passes, whose keys are the key with each byte XORed with 1 through
    // 19.
    c = static_cast<char>(c ^ with);
  }
  return key;
}

inline Bytes padded(const Bytes& password)
{
  // The result is always exactly 32 bytes: a long password is cut, and a short one is filled from
  // padding(). An empty password gives padding() itself.
  return (password + padding()).substr(0, 32);
}

inline Bytes littleEndian(std::uint32_t value, int bytes)
{
  Bytes out;
  // Least significant byte first, `bytes` of them: littleEndian(5, 3) gives 05 00 00.
  for (int i = 0; i < bytes; ++i) {
    out += static_cast<char>(value >> (8 * i));
  }
  return out;
}

// AES in CBC (of 128 bits when the key is 16 bytes, else 256), of whole blocks.
inline Bytes aesCbc(const Bytes& key, Bytes iv, const Bytes& data)
{
  // The data must be a multiple of 16 bytes. iv is taken by value because cbc_encrypt updates the
  // chain block in place.
  Bytes out(data.size(), '\0');
  auto* to = reinterpret_cast<std::uint8_t*>(out.data());
  auto* chain = reinterpret_cast<std::uint8_t*>(iv.data());
  if (key.size() == 16) {
    aes128_ctx context;
    aes128_set_encrypt_key(&context, u8(key));
    cbc_encrypt(&context, reinterpret_cast<nettle_cipher_func*>(aes128_encrypt), 16, chain, data.size(), to, u8(data));
  } else {
    aes256_ctx context;
    aes256_set_encrypt_key(&context, u8(key));
    cbc_encrypt(&context, reinterpret_cast<nettle_cipher_func*>(aes256_encrypt), 16, chain, data.size(), to, u8(data));
  }
  return out;
}

inline Bytes sha2(int bits, const Bytes& data)
{
  // 256 selects SHA-256, 384 selects SHA-384, and any other value SHA-512. The output has bits / 8
  // bytes. SHA-384 uses sha512_ctx, the context nettle shares between the two.
  Bytes out(static_cast<std::size_t>(bits / 8), '\0');
  auto* to = reinterpret_cast<std::uint8_t*>(out.data());
  if (bits == 256) {
    sha256_ctx context;
    sha256_init(&context);
    sha256_update(&context, data.size(), u8(data));
    sha256_digest(&context, out.size(), to);
  } else {
    sha512_ctx context;
    (bits == 384 ? sha384_init : sha512_init)(&context);
    sha512_update(&context, data.size(), u8(data));
    (bits == 384 ? sha384_digest : sha512_digest)(&context, out.size(), to);
  }
  return out;
}

// The hash of revision 6 (revision 5: SHA-256 alone) of a password, a salt and /U (for the
// owner's) or nothing.
inline Bytes hardenedHash(int revision, const Bytes& password, const Bytes& salt, const Bytes& user)
{
  // Revision 5 stops here, and its 32-byte SHA-256 is the result.
  Bytes k = sha2(256, password + salt + user);
  if (revision == 5) {
    return k;
  }
  for (int round = 1;; ++round) {
    Bytes k1;
    for (int i = 0; i < 64; ++i) {
      // 64 copies, so k1's length is a multiple of 16, which aesCbc requires.
      k1 += password + k + user;
    }
    // The first 16 bytes of k are the key and the next 16 the IV.
    const Bytes e = aesCbc(k.substr(0, 16), k.substr(16, 16), k1);
    int sum = 0;
    for (int i = 0; i < 16; ++i) {
      sum += static_cast<std::uint8_t>(e[static_cast<std::size_t>(i)]);
    }
    // The sum of the first 16 bytes, mod 3, picks the next hash: a sum of 301 gives 1, so SHA-384
    // (256 + 128).
    k = sha2(256 + 128 * (sum % 3), e);
    // At least 64 rounds always run. After that the loop ends once the last byte of e is no more
    // than round - 32. The result is cut to 32 bytes because SHA-384 and SHA-512 give more.
    if (round >= 64 && static_cast<std::uint8_t>(e.back()) <= round - 32) {
      return k.substr(0, 32);
    }
  }
}

inline std::string hex(const Bytes& bytes)
{
  // A PDF hex string: bytes 0A FF become "<0aff>".
  std::string out = "<";
  for (const char c : bytes) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned>(static_cast<std::uint8_t>(c)));
    out += digits;
  }
  return out + ">";
}

}  // namespace encryption

// `objects` (numbered from 1, the first the catalogue), their streams encrypted as `how` says,
// with the /Encrypt dictionary as the last object and the trailer's /ID.
inline std::vector<std::uint8_t> encryptedPdf(const std::vector<std::string>& objects, const PdfEncryption& how)
{
  using namespace encryption;
  // Written into /P through an int32 cast, so it prints as -4.
  const std::uint32_t p = 0xFFFFFFFC;  // every permission
  // A fixed 16-byte ID, so the file and its keys come out the same on every run. It goes into key
  // derivation and into both halves of /ID.
  const Bytes id = md5("a file of the tests");
  const bool aes = how.method == "AESV2" || how.method == "AESV3";
  Bytes key;
  std::string entries;
  if (how.revision <= 4) {
    // Revision 2 uses 5 bytes. Other revisions use keyBits / 8: 16 bytes for 128 bits, 7 for 56.
    const std::size_t length = how.revision == 2 ? 5 : static_cast<std::size_t>(how.keyBits / 8);
    Bytes ownerKey = md5(padded(how.ownerPassword));
    for (int i = 0; how.revision >= 3 && i < 50; ++i) {
      ownerKey = md5(ownerKey);
    }
    ownerKey.resize(length);
    // /O is RC4 of the padded user password under a key hashed from the owner password. From
    // revision 3 on, it is hashed 50 more times and encrypted 19 more times with XORed keys.
    Bytes owner = rc4(ownerKey, padded(how.userPassword));
    for (int i = 1; how.revision >= 3 && i <= 19; ++i) {
      owner = rc4(xored(ownerKey, i), owner);
    }
    // P goes in as 4 little-endian bytes, after the padded user password and /O.
    key = md5(padded(how.userPassword) + owner + littleEndian(p, 4) + id +
              (how.revision >= 4 && !how.encryptMetadata ? Bytes(4, '\xFF') : Bytes()));
    for (int i = 0; how.revision >= 3 && i < 50; ++i) {
      // Each rehash takes only the first `length` bytes of the previous digest.
      key = md5(key.substr(0, length));
    }
    key.resize(length);
    // Revision 3 and up encrypt MD5(padding + ID), which is 16 bytes. The resize then fills /U to
    // 32 bytes with zeros.
    Bytes user = rc4(key, how.revision == 2 ? padding() : md5(padding() + id));
    for (int i = 1; how.revision >= 3 && i <= 19; ++i) {
      user = rc4(xored(key, i), user);
    }
    user.resize(32, '\0');
    entries = "/O " + hex(owner) + " /U " + hex(user);
  } else {
    // A fixed 32-byte file key made of two MD5 digests.
    key = md5("the file key, first half") + md5("the file key, second half");
    const Bytes userSalts = "uvsaltusksaltus";
    const Bytes ownerSalts = "ovsalto oksalto";
    // Of each 15-character salt string, bytes 0 to 7 are the validation salt and bytes 7 to 14 the
    // key salt. /U is the 32-byte hash followed by both salts, 48 bytes in all.
    const Bytes user = hardenedHash(how.revision, how.userPassword, userSalts.substr(0, 8), "") + userSalts.substr(0, 8) +
                       userSalts.substr(7, 8);
    // The hash is 32 bytes, so aesCbc takes its AES-256 branch. It wraps the file key with a zero
    // IV.
    const Bytes userKey =
        aesCbc(hardenedHash(how.revision, how.userPassword, userSalts.substr(7, 8), ""), Bytes(16, '\0'), key);
    // The owner's hashes also take in the 48-byte /U, so /U must be built first.
    const Bytes owner = hardenedHash(how.revision, how.ownerPassword, ownerSalts.substr(0, 8), user) +
                        ownerSalts.substr(0, 8) + ownerSalts.substr(7, 8);
    const Bytes ownerKey =
        aesCbc(hardenedHash(how.revision, how.ownerPassword, ownerSalts.substr(7, 8), user), Bytes(16, '\0'), key);
    // 4 + 4 + 1 + 3 + 4 = 16 bytes, one block, encrypted with AES-256 directly without chaining.
    Bytes permissions = littleEndian(p, 4) + Bytes(4, '\xFF') + (how.encryptMetadata ? "T" : "F") + "adb" + "perm";
    aes256_ctx context;
    aes256_set_encrypt_key(&context, u8(key));
    aes256_encrypt(&context, 16, reinterpret_cast<std::uint8_t*>(permissions.data()), u8(permissions));
    entries = "/O " + hex(owner) + " /U " + hex(user) + " /OE " + hex(ownerKey) + " /UE " + hex(userKey) +
              " /Perms " + hex(permissions);
  }
  std::string dictionary = "<< /Filter /Standard /V " + std::to_string(how.version) + " /R " +
                           std::to_string(how.revision) + " /Length " + std::to_string(how.keyBits) + " /P " +
                           std::to_string(static_cast<std::int32_t>(p)) + " " + entries;
  if (how.version >= 4) {
    // /Length in the crypt filter is in bytes, unlike the top-level /Length in bits.
    dictionary += " /CF << /StdCF << /CFM /" + how.method + " /AuthEvent /DocOpen /Length " +
                  std::to_string(how.keyBits / 8) + " >> >> /StmF /StdCF /StrF /StdCF";
  }
  if (!how.encryptMetadata) {
    dictionary += " /EncryptMetadata false";
  }
  dictionary += " >>";

  std::vector<std::string> encrypted;
  // The loop runs one step past the objects so that the dictionary is added last. The i <
  // objects.size() test keeps the dictionary unencrypted. Its object number, encrypted.size(), is
  // what the trailer names.
  for (std::size_t i = 0; i <= objects.size(); ++i) {
    std::string object = i < objects.size() ? objects[i] : dictionary;
    const std::size_t begin = object.find("stream\n");
    const std::size_t end = object.rfind("\nendstream");
    const bool plainMetadata = !how.encryptMetadata && object.find("/Type /Metadata") != std::string::npos;
    // end >= begin + 7 ensures the stream body has a length of at least zero.
    if (i < objects.size() && begin != std::string::npos && end != std::string::npos && end >= begin + 7 &&
        !plainMetadata) {
      const Bytes plain = object.substr(begin + 7, end - begin - 7);
      // pad is always 1 to 16: a 32-byte body gets a whole extra block of sixteen 16s.
      const std::size_t pad = 16 - plain.size() % 16;
      const Bytes blocks = plain + Bytes(pad, static_cast<char>(pad));
      // The IV depends only on the object index and is written in front of the ciphertext.
      const Bytes iv = md5("iv " + std::to_string(i));
      Bytes data;
      if (how.revision >= 5) {
        data = iv + aesCbc(key, iv, blocks);
      } else {
        // Object number i + 1 as 3 bytes and generation 0 as 2 bytes, plus "sAlT" for AES. The
        // digest is then cut to key length + 5, at most 16: a 5-byte key gives 10 bytes.
        Bytes objectKey = md5(key + littleEndian(static_cast<std::uint32_t>(i + 1), 3) + littleEndian(0, 2) +
                              (aes ? "sAlT" : ""));
        objectKey.resize(aes ? 16 : std::min<std::size_t>(key.size() + 5, 16));  // AES takes 16 bytes
        // RC4 encrypts the unpadded body. AES encrypts the padded blocks.
        data = aes ? iv + aesCbc(objectKey, iv, blocks) : rc4(objectKey, plain);
      }
      std::string head = object.substr(0, begin);
      const std::size_t length = head.find("/Length ");
      if (length != std::string::npos) {
        // The digits after "/Length " are replaced with the new size. A stream without /Length
        // keeps its head unchanged.
        const std::size_t digits = head.find_first_not_of("0123456789", length + 8);
        head.replace(length + 8, digits - length - 8, std::to_string(data.size()));
      }
      object = head + "stream\n" + data + "\nendstream";
    }
    encrypted.push_back(std::move(object));
  }
  return hostile::assembledPdf("%PDF-1.7\n", encrypted,
                               " /Encrypt " + std::to_string(encrypted.size()) + " 0 R /ID [" + hex(id) + hex(id) + "]");
}

// A page of 200 x 200 points whose deflated content, encrypted as `how` says, is `content`.
inline std::vector<std::uint8_t> encryptedPagePdf(const std::string& content, const PdfEncryption& how)
{
  // The /Length written here counts the deflated bytes. encryptedPdf rewrites it to the encrypted
  // size.
  const std::string data = deflated(content);
  return encryptedPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
                       "<< /Filter /FlateDecode /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
                           "\nendstream"},
                      how);
}

// inlineImagePdf's page, encrypted.
inline std::vector<std::uint8_t> encryptedInlineImagePdf(int count, int width, int height, const PdfEncryption& how)
{
  std::string content;
  for (int i = 0; i < count; ++i) {
    // Each of the `count` images is drawn inside q and Q, scaled by the cm matrix over the whole
    // 200 x 200 page.
    content += "q 200 0 0 200 0 0 cm BI /W " + std::to_string(width) + " /H " + std::to_string(height) +
               " /CS /G /BPC 8 ID \x7f\x7f EI Q\n";
  }
  return encryptedPagePdf(content, how);
}

}  // namespace hostile
