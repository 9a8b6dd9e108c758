// Build-time tool: compresses the interface document with Brotli and writes it out as a C++ byte
// array, so the executable carries the document without any file beside it.
//
//   embed_document <document.html> <output.cpp>

#include <brotli/encode.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

int fail(const std::string& message) {
    std::fprintf(stderr, "embed_document: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        return fail("usage: embed_document <document.html> <output.cpp>");
    }
    const std::string input = argv[1];
    const std::string output = argv[2];

    std::ifstream in(input, std::ios::binary);
    if (!in) {
        return fail("cannot read " + input +
                    ": build the interface first (npx vite build --config ui/vite.config.ts)");
    }
    const std::string document{std::istreambuf_iterator<char>(in), {}};
    if (document.empty()) {
        return fail(input + " is empty: build the interface again");
    }

    std::vector<std::uint8_t> compressed(BrotliEncoderMaxCompressedSize(document.size()));
    std::size_t compressedSize = compressed.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                               document.size(),
                               reinterpret_cast<const std::uint8_t*>(document.data()),
                               &compressedSize, compressed.data())) {
        return fail("Brotli could not compress " + input);
    }
    compressed.resize(compressedSize);

    std::ostringstream source;
    source << "// Generated from the interface document by embed_document; do not edit.\n"
              "#include \"embedded_document.h\"\n\n"
              "namespace halvane::app {\n"
              "namespace {\n"
              "const unsigned char kDocument[] = {";
    for (std::size_t i = 0; i < compressed.size(); ++i) {
        source << (i % 20 == 0 ? "\n    " : " ") << static_cast<unsigned>(compressed[i]) << ',';
    }
    source << "\n};\n"
              "}  // namespace\n\n"
              "std::span<const unsigned char> compressedDocument() { return kDocument; }\n\n"
              "}  // namespace halvane::app\n";

    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out << source.str();
    out.close();
    if (!out) {
        return fail("cannot write " + output);
    }
    return 0;
}
