#include "Platform/PdfSecurity.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <iterator>

#include <nettle/aes.h>
#include <nettle/arcfour.h>
#include <nettle/md5.h>
#include <nettle/sha2.h>

namespace pf {

namespace {

using Bytes = std::vector<std::uint8_t>;

// What a password shorter than 32 bytes is padded with (the empty one is this whole).
constexpr std::array<std::uint8_t, 32> kPadding = {0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E,
                                                   0x56, 0xFF, 0xFA, 0x01, 0x08, 0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68,
                                                   0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

std::span<const std::uint8_t> bytesOf(const std::string& text)
{
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

template <typename Context, void (*init)(Context*), void (*update)(Context*, std::size_t, const std::uint8_t*),
          void (*digest)(Context*, std::size_t, std::uint8_t*), std::size_t size>
Bytes digestOf(std::initializer_list<std::span<const std::uint8_t>> parts)
{
  Context context;
  init(&context);
  for (const auto part : parts) {
    update(&context, part.size(), part.data());
  }
  Bytes out(size);
  digest(&context, out.size(), out.data());
  return out;
}

constexpr auto md5Of = digestOf<md5_ctx, md5_init, md5_update, md5_digest, MD5_DIGEST_SIZE>;
constexpr auto sha256Of = digestOf<sha256_ctx, sha256_init, sha256_update, sha256_digest, SHA256_DIGEST_SIZE>;
constexpr auto sha384Of = digestOf<sha512_ctx, sha384_init, sha512_update, sha384_digest, SHA384_DIGEST_SIZE>;
constexpr auto sha512Of = digestOf<sha512_ctx, sha512_init, sha512_update, sha512_digest, SHA512_DIGEST_SIZE>;

Bytes rc4(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data)
{
  Bytes out(data.size());
  if (data.empty()) {
    return out;
  }
  arcfour_ctx context;
  arcfour_set_key(&context, key.size(), key.data());
  arcfour_crypt(&context, out.size(), out.data(), data.data());
  return out;
}

// RC4 with the key, then 19 times with each byte of the key xor'd with the round's number.
Bytes rc4TwentyRounds(std::span<const std::uint8_t> key, Bytes data, bool downwards)
{
  Bytes roundKey(key.size());
  for (int step = 0; step < 20; ++step) {
    const int round = downwards ? 19 - step : step;
    std::transform(key.begin(), key.end(), roundKey.begin(), [&](std::uint8_t b) { return b ^ round; });
    data = rc4(roundKey, data);
  }
  return data;
}

std::size_t keyBytesOf(const PdfStandardSecurity& security)
{
  if (security.revision == 2) {
    return 5;
  }
  const int bits = security.keyBits == 0 ? (security.revision == 4 ? 128 : 40) : security.keyBits;
  return bits % 8 == 0 && bits >= 40 && bits <= 128 ? static_cast<std::size_t>(bits / 8) : 0;
}

// Revisions 2 to 4: the key a 32-byte padded password gives, and whether it is the user's.
std::optional<Bytes> rc4EraKey(const PdfStandardSecurity& security, std::span<const std::uint8_t> paddedPassword,
                               std::span<const std::uint8_t> firstId)
{
  const std::size_t length = keyBytesOf(security);
  if (length == 0 || security.owner.size() < 32 || security.user.size() < 32) {
    return std::nullopt;
  }
  const auto p = static_cast<std::uint32_t>(security.permissions);
  const std::uint8_t permissions[4] = {static_cast<std::uint8_t>(p), static_cast<std::uint8_t>(p >> 8),
                                       static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 24)};
  static constexpr std::uint8_t kAllOnes[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  const bool plainMetadata = security.revision >= 4 && !security.encryptMetadata;
  Bytes key = md5Of({paddedPassword, bytesOf(security.owner).first(32), permissions, firstId,
                     plainMetadata ? std::span<const std::uint8_t>(kAllOnes) : std::span<const std::uint8_t>()});
  if (security.revision >= 3) {
    for (int i = 0; i < 50; ++i) {
      key = md5Of({std::span<const std::uint8_t>(key).first(length)});
    }
  }
  key.resize(length);
  // The user's password is right when /U is what it makes of the padding.
  const std::span<const std::uint8_t> user = bytesOf(security.user);
  const bool right = security.revision == 2
                         ? std::ranges::equal(rc4(key, kPadding), user.first(32))
                         : std::ranges::equal(rc4TwentyRounds(key, md5Of({kPadding, firstId}), false), user.first(16));
  return right ? std::optional<Bytes>(key) : std::nullopt;
}

void aesBlocks(bool decrypt, std::span<const std::uint8_t> key, std::span<std::uint8_t> blocks)
{
  if (key.size() == 16) {
    aes128_ctx context;
    (decrypt ? aes128_set_decrypt_key : aes128_set_encrypt_key)(&context, key.data());
    (decrypt ? aes128_decrypt : aes128_encrypt)(&context, blocks.size(), blocks.data(), blocks.data());
  } else {
    aes256_ctx context;
    (decrypt ? aes256_set_decrypt_key : aes256_set_encrypt_key)(&context, key.data());
    (decrypt ? aes256_decrypt : aes256_encrypt)(&context, blocks.size(), blocks.data(), blocks.data());
  }
}

// AES in CBC of whole blocks, without padding.
Bytes cbc(bool decrypt, std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv,
          std::span<const std::uint8_t> data)
{
  Bytes out(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(data.size() / 16 * 16));
  std::array<std::uint8_t, 16> chain;
  std::copy(iv.begin(), iv.end(), chain.begin());
  for (std::size_t at = 0; at < out.size(); at += 16) {
    const std::span<std::uint8_t> block(out.data() + at, 16);
    if (decrypt) {
      const std::array<std::uint8_t, 16> cipher = [&] {
        std::array<std::uint8_t, 16> copy;
        std::copy(block.begin(), block.end(), copy.begin());
        return copy;
      }();
      aesBlocks(true, key, block);
      std::transform(block.begin(), block.end(), chain.begin(), block.begin(), std::bit_xor<>());
      chain = cipher;
    } else {
      std::transform(block.begin(), block.end(), chain.begin(), block.begin(), std::bit_xor<>());
      aesBlocks(false, key, block);
      std::copy(block.begin(), block.end(), chain.begin());
    }
  }
  return out;
}

// Revisions 5 and 6: the hash of a password with a salt (and, for the owner's, /U).
Bytes aes256EraHash(int revision, std::span<const std::uint8_t> salt, std::span<const std::uint8_t> userEntry)
{
  Bytes hash = sha256Of({salt, userEntry});
  if (revision == 5) {
    return hash;
  }
  // Rounds of AES-128 over 64 copies of the password (empty here), the hash and /U, each hashed
  // again by SHA-256, -384 or -512 as the first 16 bytes of the round's output say.
  Bytes repeated;
  for (int round = 0;; ++round) {
    repeated.clear();
    for (int copy = 0; copy < 64; ++copy) {
      repeated.insert(repeated.end(), hash.begin(), hash.end());
      repeated.insert(repeated.end(), userEntry.begin(), userEntry.end());
    }
    const Bytes e = cbc(false, std::span(hash).first(16), std::span(hash).subspan(16, 16), repeated);
    int remainder = 0;
    for (int i = 0; i < 16; ++i) {
      remainder += e[static_cast<std::size_t>(i)];
    }
    remainder %= 3;
    hash = remainder == 0 ? sha256Of({e}) : remainder == 1 ? sha384Of({e}) : sha512Of({e});
    if (round + 1 >= 64 && e.back() <= round + 1 - 32) {
      break;
    }
  }
  hash.resize(32);
  return hash;
}

std::optional<Bytes> aes256EraKey(const PdfStandardSecurity& security)
{
  if (security.owner.size() < 48 || security.user.size() < 48 || security.ownerKey.size() < 32 ||
      security.userKey.size() < 32) {
    return std::nullopt;
  }
  const std::span<const std::uint8_t> user = bytesOf(security.user).first(48);
  const std::span<const std::uint8_t> owner = bytesOf(security.owner).first(48);
  static constexpr std::uint8_t kZeroes[16] = {};
  // The user's empty password, else the owner's: the hash of its validation salt is the entry's
  // first 32 bytes, and that of its key salt decrypts its key entry to the file's key.
  const std::span<const std::uint8_t> none;
  for (const bool asOwner : {false, true}) {
    const auto entry = asOwner ? owner : user;
    const auto extra = asOwner ? user : none;
    if (!std::ranges::equal(aes256EraHash(security.revision, entry.subspan(32, 8), extra), entry.first(32))) {
      continue;
    }
    const Bytes intermediate = aes256EraHash(security.revision, entry.subspan(40, 8), extra);
    return cbc(true, intermediate, kZeroes, bytesOf(asOwner ? security.ownerKey : security.userKey).first(32));
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> pdfFileKey(const PdfStandardSecurity& security,
                                                    std::span<const std::uint8_t> firstId)
{
  const bool aes256 = security.streams == PdfStandardSecurity::Cipher::Aes256;
  if (security.revision >= 2 && security.revision <= 4 && !aes256 && security.version >= 1 && security.version <= 4) {
    if (auto key = rc4EraKey(security, kPadding, firstId)) {
      return key;
    }
    // The owner's password empty: it gives the key that decrypts /O to the user's.
    const std::size_t length = keyBytesOf(security);
    if (length == 0) {
      return std::nullopt;
    }
    Bytes ownerKey = md5Of({kPadding});
    if (security.revision >= 3) {
      for (int i = 0; i < 50; ++i) {
        ownerKey = md5Of({ownerKey});
      }
    }
    ownerKey.resize(length);
    const Bytes owner(security.owner.begin(),
                      security.owner.begin() + std::min<std::ptrdiff_t>(32, std::ssize(security.owner)));
    const Bytes userPassword =
        security.revision == 2 ? rc4(ownerKey, owner) : rc4TwentyRounds(ownerKey, owner, true);
    return userPassword.size() == 32 ? rc4EraKey(security, userPassword, firstId) : std::nullopt;
  }
  if ((security.revision == 5 || security.revision == 6) && security.version == 5 &&
      (aes256 || security.streams == PdfStandardSecurity::Cipher::Identity)) {
    return aes256EraKey(security);
  }
  return std::nullopt;
}

std::vector<std::uint8_t> pdfDecrypted(PdfStandardSecurity::Cipher cipher, std::span<const std::uint8_t> fileKey,
                                       std::int64_t number, std::int64_t generation,
                                       std::span<const std::uint8_t> data)
{
  using Cipher = PdfStandardSecurity::Cipher;
  if (cipher == Cipher::Identity) {
    return Bytes(data.begin(), data.end());
  }
  Bytes key(fileKey.begin(), fileKey.end());
  if (cipher != Cipher::Aes256) {
    // The object's own key: of the file's key, its number and its generation.
    const auto n = static_cast<std::uint32_t>(number);
    const auto g = static_cast<std::uint32_t>(generation);
    const std::uint8_t object[5] = {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                                    static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(g),
                                    static_cast<std::uint8_t>(g >> 8)};
    static constexpr std::uint8_t kSalt[4] = {'s', 'A', 'l', 'T'};
    key = md5Of({fileKey, object, cipher == Cipher::Aes128 ? std::span<const std::uint8_t>(kSalt)
                                                          : std::span<const std::uint8_t>()});
    key.resize(std::min<std::size_t>(fileKey.size() + 5, 16));
  }
  if (cipher == Cipher::Rc4) {
    return rc4(key, data);
  }
  if (data.size() < 16 || key.size() != (cipher == Cipher::Aes256 ? 32u : 16u)) {
    return {};
  }
  Bytes plain = cbc(true, key, data.first(16), data.subspan(16));
  if (!plain.empty() && plain.back() >= 1 && plain.back() <= 16) {
    plain.resize(plain.size() - plain.back());
  }
  return plain;
}

}  // namespace pf
