#pragma once

#include <quvml/CoreTypes.h>

#include <cstdint>
#include <span>

namespace quvml::ort {

/// A graph output whose first dimension an ONNX model gives as a number.
struct FixedOutput {
    ImmutableString mName;
    /// The number as the model writes it.
    std::int64_t mFirstDimension = 0;
};

/// The graph outputs whose first dimension an ONNX model gives as a number, without the batch's denotation, read from
/// the model's bytes as they are written. A session cannot tell them: it reports the shapes that its own inference and
/// the fixed batch dimension have filled in, where a batch of 8 and a fixed 8 look alike.
///
/// Reads no more of the bytes than it needs. Bytes that are no ONNX model in the protocol buffers' format give no
/// output; the session, which has read them first, judges them.
Vector<FixedOutput> FindOutputsWithFixedFirstDimension(std::span<const unsigned char> model);

} // namespace quvml::ort
