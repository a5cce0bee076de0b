// Fuzz target: arbitrary bytes as terminal input. Fed whole or byte by byte (at the same
// moment), the decoder gives the same keys; every key is one ordinary character or an
// extended key of two characters.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "terminal/key_decoder.h"

using quendal::KeyDecoder;
using quendal::Text;

namespace {
std::vector<Text> Drain(KeyDecoder& decoder) {
  std::vector<Text> keys;
  while (auto key = decoder.Next(0)) keys.push_back(*key);
  return keys;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (bool utf8 : {true, false}) {
    KeyDecoder whole(utf8);
    whole.Feed(bytes, 0);
    std::vector<Text> wholeKeys = Drain(whole);
    whole.EndOfInput();
    for (Text& key : Drain(whole)) wholeKeys.push_back(key);

    KeyDecoder single(utf8);
    std::vector<Text> singleKeys;
    for (char b : bytes) {
      single.Feed(std::string_view(&b, 1), 0);
      for (Text& key : Drain(single)) singleKeys.push_back(key);
    }
    single.EndOfInput();
    for (Text& key : Drain(single)) singleKeys.push_back(key);

    if (wholeKeys != singleKeys) {
      std::fprintf(stderr, "whole and byte-by-byte feeding differ\n");
      std::abort();
    }
    for (const Text& key : wholeKeys)
      if (key.empty() || key.size() > 2 || (key.size() == 2 && key[0] != '\0')) {
        std::fprintf(stderr, "a key that is neither ordinary nor extended\n");
        std::abort();
      }
  }
  return 0;
}
