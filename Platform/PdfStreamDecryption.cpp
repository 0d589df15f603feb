// Decrypting the streams of an encrypted PDF for the picture scan: the standard security handler
// (revisions 2 to 6) read from the trailers' /Encrypt dictionary and the first string of their
// /ID, its key found with the empty user password (PdfSecurity). Trailers that disagree, another
// handler, or a file that needs a password leave the decryption unknown, and the scan then
// counts what it cannot read as unreadable rather than guess.

#include "Platform/PdfScanParts.h"

#include <algorithm>

namespace pf::pdfscan {

namespace {

// The standard security handler's entries of an /Encrypt dictionary; nullopt for another
// handler, or entries that are not what the handler's are.
std::optional<PdfStandardSecurity> standardSecurityOf(const Value& dictionary)
{
  using Cipher = PdfStandardSecurity::Cipher;
  const auto stringOf = [&](std::string_view key) {
    const Value* value = dictionary[key];
    return value && value->kind == Lexer::Kind::String ? std::optional<std::string>(stringBytes(value->text))
                                                       : std::nullopt;
  };
  const Value* filter = dictionary["Filter"];
  const auto version = wholeNumberOf(dictionary["V"]);
  const auto revision = wholeNumberOf(dictionary["R"]);
  const auto permissions = wholeNumberOf(dictionary["P"]);
  const auto owner = stringOf("O");
  const auto user = stringOf("U");
  if (dictionary.kind != Lexer::Kind::DictionaryOpen || !filter || filter->text != "Standard" || !version ||
      !revision || !permissions || !owner || !user || *version > 5 || *revision > 6) {
    return std::nullopt;
  }
  PdfStandardSecurity security;
  security.version = static_cast<int>(*version);
  security.revision = static_cast<int>(*revision);
  security.permissions = *permissions;
  security.owner = *owner;
  security.user = *user;
  security.ownerKey = stringOf("OE").value_or(std::string());
  security.userKey = stringOf("UE").value_or(std::string());
  const Value* metadata = dictionary["EncryptMetadata"];
  security.encryptMetadata = !metadata || metadata->text != "false";
  const auto bits = wholeNumberOf(dictionary["Length"]);
  security.keyBits = bits && *bits >= 0 && *bits <= 1024 ? static_cast<int>(*bits) : 0;
  if (security.version < 4) {
    security.streams = Cipher::Rc4;
    return security;
  }
  // From /V 4, the crypt filter /StmF names (/Identity, or one of /CF).
  const Value* streamFilter = dictionary["StmF"];
  if (!streamFilter || streamFilter->text == "Identity") {
    security.streams = Cipher::Identity;
    return security;
  }
  const Value* filters = dictionary["CF"];
  const Value* chosen = filters && streamFilter->kind == Lexer::Kind::Name ? (*filters)[streamFilter->text] : nullptr;
  if (!chosen || chosen->kind != Lexer::Kind::DictionaryOpen) {
    return std::nullopt;
  }
  const Value* method = (*chosen)["CFM"];
  if (!method || method->text == "None") {
    security.streams = Cipher::Identity;
  } else if (method->text == "V2") {
    security.streams = Cipher::Rc4;
    if (const auto length = wholeNumberOf((*chosen)["Length"]); length && security.keyBits == 0) {
      security.keyBits = static_cast<int>(*length <= 16 ? *length * 8 : *length);  // bytes or bits
    }
  } else if (method->text == "AESV2") {
    security.streams = Cipher::Aes128;
  } else if (method->text == "AESV3") {
    security.streams = Cipher::Aes256;
  } else {
    return std::nullopt;
  }
  return security;
}

}  // namespace

// How the file's streams are decrypted, from its trailers' /Encrypt (each the same dictionary,
// and in every trailer) and the first string of their /ID (each the same); left unknown when
// it cannot be said, or when the file needs a password.
void findDecryption(std::span<const std::uint8_t> pdf, Found& found)
{
  if (found.encryptValues.empty()) {
    return;
  }
  found.encrypted = true;
  if (found.encryptedTrailers != found.trailers) {
    return;
  }
  // Each value the same dictionary, read once: a reference to an object of the file's own,
  // defined once, or a dictionary written in the trailer.
  std::optional<std::int64_t> reference;
  std::optional<std::size_t> written;
  for (const std::size_t at : found.encryptValues) {
    Lexer lexer(pdf, at);
    const Lexer::Token token = lexer.next();
    const auto number = lexer.reference(token);
    if ((number && (written || (reference && *reference != *number))) ||
        (!number && (reference || written || token.kind != Lexer::Kind::DictionaryOpen))) {
      return;
    }
    if (number) {
      reference = *number;
    } else {
      written = at;
    }
  }
  std::optional<Value> dictionary;
  if (reference) {
    const auto definitions = found.objects.find(*reference);
    if (definitions == found.objects.end() || definitions->second.size() != 1) {
      return;
    }
    Lexer lexer(definitions->second.front(), 0);
    dictionary = valueOf(lexer);
  } else {
    Lexer lexer(pdf, *written);
    dictionary = valueOf(lexer);
  }
  if (!dictionary || dictionary->kind != Lexer::Kind::DictionaryOpen) {
    return;
  }
  // The first string of each /ID array, each the same.
  std::optional<std::string> firstId;
  for (const std::size_t at : found.idValues) {
    Lexer lexer(pdf, at);
    const Lexer::Token open = lexer.next();
    const Lexer::Token first = lexer.next();
    if (open.kind != Lexer::Kind::ArrayOpen || first.kind != Lexer::Kind::String ||
        (firstId && *firstId != stringBytes(first.text))) {
      return;
    }
    firstId = stringBytes(first.text);
  }
  const std::optional<PdfStandardSecurity> security = standardSecurityOf(*dictionary);
  if (!security) {
    return;
  }
  const std::string id = firstId.value_or(std::string());
  auto key = pdfFileKey(*security, {reinterpret_cast<const std::uint8_t*>(id.data()), id.size()});
  // AES-128 keys each object with 16 bytes of the file's key and more: a shorter key is not known.
  if (key && !(security->streams == PdfStandardSecurity::Cipher::Aes128 && key->size() != 16)) {
    found.decryption = Found::Decryption{security->streams, std::move(*key), security->encryptMetadata};
  }
}

// The data of a stream as its filters take it: decrypted in an encrypted file (but for
// cross-reference streams, and metadata left plain); nullopt when it cannot be.
std::optional<std::vector<std::uint8_t>> decryptedData(const Found& found, std::span<const std::uint8_t> data,
                                                       std::int64_t number, std::int64_t generation)
{
  if (!found.decryption) {
    return std::nullopt;
  }
  return pdfDecrypted(found.decryption->cipher, found.decryption->key, number, generation, data);
}

std::optional<std::span<const std::uint8_t>> dataToFilter(const Found& found, const ObjectFacts& facts,
                                                          std::vector<std::uint8_t>& storage)
{
  const bool plain = facts.type == "XRef" ||
                     (facts.type == "Metadata" && found.decryption && !found.decryption->encryptMetadata);
  if (!found.encrypted || plain) {
    return facts.data;
  }
  // (An object of an object stream, not found here, holds no stream.)
  const auto identity = found.identities.find(facts.body);
  if (identity == found.identities.end()) {
    return facts.data;
  }
  auto decrypted = decryptedData(found, facts.data, identity->second.first, identity->second.second);
  if (!decrypted) {
    return std::nullopt;
  }
  storage = std::move(*decrypted);
  return std::span<const std::uint8_t>(storage);
}

}  // namespace pf::pdfscan
