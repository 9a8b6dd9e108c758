/*
 * Unpacks a Brotli stream of unknown unpacked size into a string. The decoder is called repeatedly
 * on a growing output, and its last result decides between returning the text and throwing.
 */
#include "embedded_document.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>

namespace halvane::app {

std::string decompressBrotli(std::span<const unsigned char> compressed) {
    const std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
    if (!decoder) {
        throw std::runtime_error("the Brotli decoder could not be created");
    }

    std::string out;
    std::size_t availableIn = compressed.size();
    const std::uint8_t* nextIn = compressed.data();
    BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        const std::size_t written = out.size();
        // Each round adds four times the input size, but at least 64 KiB: 10,000 bytes of input
        // add 65,536, and 100,000 add 400,000.
        out.resize(written + std::max<std::size_t>(compressed.size() * 4, 1 << 16));
        std::size_t availableOut = out.size() - written;
        // Taken anew each round, because resize() may have moved the text.
        auto* nextOut = reinterpret_cast<std::uint8_t*>(out.data() + written);
        result = BrotliDecoderDecompressStream(decoder.get(), &availableIn, &nextIn, &availableOut,
                                               &nextOut, nullptr);
        // Cuts off the part the decoder left unfilled, so the next round appends directly after
        // real output.
        out.resize(out.size() - availableOut);
    }
    // A request for more input also ends the loop; as all input was supplied at the start, it
    // means truncation.
    if (result != BROTLI_DECODER_RESULT_SUCCESS) {
        throw std::runtime_error(
            result == BROTLI_DECODER_RESULT_ERROR
                ? std::string("invalid Brotli data: ") +
                      BrotliDecoderErrorString(BrotliDecoderGetErrorCode(decoder.get()))
                : "truncated Brotli data");
    }
    if (availableIn != 0) {
        throw std::runtime_error("unexpected data after the end of the Brotli stream");
    }
    return out;
}

}  // namespace halvane::app
