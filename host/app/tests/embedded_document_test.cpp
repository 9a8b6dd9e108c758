/*
 * Compares the compressed document built into the program with the interface file on disk, then
 * feeds the decompressor input that is cut short, too long or meaningless, each of which must
 * throw std::runtime_error.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "embedded_document.h"

namespace halvane::app {
namespace {

std::string readFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(EmbeddedDocument, IsTheBuiltInterfaceDocumentByteForByte) {
    const std::string built = readFile(HALVANE_UI_DOCUMENT);
    // A file that cannot be opened also reads as an empty string, so this stops the test and names
    // the path.
    ASSERT_FALSE(built.empty()) << "no interface document at " << HALVANE_UI_DOCUMENT;
    const auto compressed = compressedDocument();
    EXPECT_LT(compressed.size(), built.size());
    EXPECT_EQ(decompressBrotli(compressed), built);
}

TEST(EmbeddedDocument, DamagedDataIsRefused) {
    const auto compressed = compressedDocument();
    const std::vector<unsigned char> whole(compressed.begin(), compressed.end());

    const std::span<const unsigned char> truncated(whole.data(), whole.size() / 2);
    EXPECT_THROW(decompressBrotli(truncated), std::runtime_error);

    std::vector<unsigned char> trailing = whole;
    // The stream itself is whole here; the single byte after its end must be enough for a refusal.
    trailing.push_back(0);
    EXPECT_THROW(decompressBrotli(trailing), std::runtime_error);

    const std::vector<unsigned char> garbage(64, 0xff);
    EXPECT_THROW(decompressBrotli(garbage), std::runtime_error);
}

}  // namespace
}  // namespace halvane::app
