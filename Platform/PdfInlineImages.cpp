// Inline pictures (BI ... ID ... EI) in content streams: a page's streams are read as one
// drawing, with their decryption and filters undone, and each inline picture's dictionary read
// up to its "ID" for /W and /H. Every stream read shares one allowance (contentStreamAllowance,
// in proportion to the file); a stream past it, with a predictor, more than kMostFilters filters
// or a picture's filter where it is drawn as content cannot be read through, which the claim
// notes as unreadable. The search goes on through an inline picture's data, where a false "BI"
// can only count more.

#include "Platform/PdfScanParts.h"

#include <algorithm>
#include <iterator>

namespace pf::pdfscan {

// The pixels the inline images of a content stream claim: each "BI" command opens a dictionary
// read up to its "ID" as poppler reads it, of which /W or /Width and /H or /Height (whole or
// real) give the size, whatever its bits or mask; the search goes on after the "ID", also
// through the image's data, where a false "BI" can only count more.
std::int64_t inlineImagePixels(std::span<const std::uint8_t> content)
{
  std::int64_t pixels = 0;
  const std::string_view text = textOf(content);
  std::size_t from = 0;
  while (true) {
    const std::size_t at = text.find("BI", from);
    if (at == std::string_view::npos) {
      return pixels;
    }
    from = at + 2;
    if ((at > 0 && !isDelimiter(content[at - 1])) || (from < content.size() && !isDelimiter(content[from]))) {
      continue;
    }
    Lexer lexer(content, from);
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::string_view key;
    bool expectingKey = true;
    int depth = 0;
    for (Lexer::Token token = lexer.next(); token.kind != Lexer::Kind::End; token = lexer.next()) {
      if (token.kind == Lexer::Kind::DictionaryOpen || token.kind == Lexer::Kind::ArrayOpen) {
        ++depth;
        continue;
      }
      if (token.kind == Lexer::Kind::DictionaryClose || token.kind == Lexer::Kind::ArrayClose) {
        depth = std::max(depth - 1, 0);
      } else if (depth > 0) {
        continue;
      } else if (expectingKey) {
        if (token.kind == Lexer::Kind::Word && token.text == "ID") {
          break;
        }
        if (token.kind == Lexer::Kind::Name) {
          key = token.text;
          expectingKey = false;
        }
        continue;
      } else if (token.kind == Lexer::Kind::Word) {
        if (const auto size = sizeOf(token.text)) {
          if (key == "W" || key == "Width") {
            width = std::max(width, *size);
          } else if (key == "H" || key == "Height") {
            height = std::max(height, *size);
          }
        }
      }
      if (depth == 0) {
        expectingKey = true;
      }
    }
    pixels = saturatingAdd(pixels, pixelsOf(width, height));
    from = std::max(from, lexer.at());
  }
}

void ContentAllowance::appendDecoded(const ObjectFacts& facts, std::vector<std::uint8_t>& out, PictureClaim& claim,
                                     bool drawn)
{
  if (facts.filters.size() > kMostFilters || facts.predictor) {
    claim.unreadable = PictureClaim::Unreadable::Encoding;
    return;
  }
  std::vector<std::uint8_t> decoded;
  const std::optional<std::span<const std::uint8_t>> input = dataToFilter(found_, facts, decoded);
  if (!input) {
    claim.unreadable = PictureClaim::Unreadable::Encrypted;
    return;
  }
  std::span<const std::uint8_t> content = *input;
  for (const std::string_view filter : facts.filters) {
    bool cut = false;
    std::optional<std::vector<std::uint8_t>> undone = undoneFilter(filter, content, left_, cut);
    if (!undone) {
      static constexpr std::string_view kOpaque[] = {"DCTDecode", "DCT", "JPXDecode", "CCITTFaxDecode", "CCF",
                                                     "JBIG2Decode", "Crypt"};
      if (drawn && std::find(std::begin(kOpaque), std::end(kOpaque), filter) != std::end(kOpaque)) {
        claim.unreadable = PictureClaim::Unreadable::Encoding;
      }
      return;
    }
    decoded = std::move(*undone);
    if (cut) {
      claim.unreadable = PictureClaim::Unreadable::PastAllowance;
      return;
    }
    content = decoded;
  }
  if (content.size() >= left_) {
    claim.unreadable = PictureClaim::Unreadable::PastAllowance;
    return;
  }
  // Streams read one after the other are parted by a space, as poppler parts them.
  left_ -= content.size() + 1;
  claim.contentBytes += content.size();
  // Grown by half at least, so that streams appended one by one are copied a few times in all
  // (a page listing one stream 20,000 times as its contents took 6.6 s grown by each one).
  if (out.capacity() < out.size() + content.size() + 1) {
    out.reserve(std::max(out.size() + content.size() + 1, out.capacity() + out.capacity() / 2));
  }
  out.insert(out.end(), content.begin(), content.end());
  out.push_back(' ');
}

std::vector<std::int64_t> contentStreamsOf(const Found& found, const ObjectFacts& page)
{
  std::vector<std::int64_t> streams;
  for (const auto& reference : page.references) {
    if (reference.key == "Contents") {
      streams.push_back(reference.number);
    }
  }
  if (streams.size() == 1) {
    // One stream, or an array of them that is an object of its own.
    const auto definitions = found.objects.find(streams.front());
    if (definitions != found.objects.end() && definitions->second.size() == 1) {
      const ObjectFacts facts = factsOf(definitions->second.front());
      if (!facts.stream && !facts.dictionary) {
        streams.clear();
        for (const auto& reference : facts.references) {
          streams.push_back(reference.number);
        }
      }
    }
  }
  return streams;
}

bool readContents(const Found& found, const ObjectFacts& page, ContentAllowance& allowance, PictureClaim& claim,
                  std::unordered_set<std::int64_t>& read)
{
  const std::vector<std::int64_t> streams = contentStreamsOf(found, page);
  if (std::all_of(streams.begin(), streams.end(), [&](std::int64_t number) { return read.contains(number); })) {
    return true;  // pages drawing the same streams
  }
  std::vector<std::uint8_t> drawing;
  bool allFound = true;
  for (const std::int64_t number : streams) {
    const auto definitions = found.objects.find(number);
    if (definitions == found.objects.end()) {
      allFound = false;
      continue;
    }
    for (const auto body : definitions->second) {
      ObjectFacts facts = factsOf(body);
      if (!facts.stream) {
        // Its dictionary left open, poppler may read it on into a stream after it, and draw that.
        if (const std::span<const std::uint8_t> readOn = streamReadOnTo(found, body); !readOn.empty()) {
          facts = factsOf(readOn, true);
        }
      }
      if (facts.stream) {
        allowance.appendDecoded(facts, drawing, claim, true);
        if (claim.unreadable != PictureClaim::Unreadable::No) {
          return true;
        }
      }
    }
    read.insert(number);
  }
  claim.pixels = saturatingAdd(claim.pixels, inlineImagePixels(drawing));
  return allFound;
}

}  // namespace pf::pdfscan
