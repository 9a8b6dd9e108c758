#pragma once

#include <span>
#include <string>

namespace halvane::app {

// The interface document as compressed into the executable at build time.
std::span<const unsigned char> compressedDocument();

// Decompresses Brotli data in full. Throws std::runtime_error if the data is not one complete,
// valid Brotli stream.
std::string decompressBrotli(std::span<const unsigned char> compressed);

}  // namespace halvane::app
