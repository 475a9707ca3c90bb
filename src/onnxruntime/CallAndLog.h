#pragma once

#include "utility/Diagnostics.h"

#include <utility>

namespace quvml::ort {

/// Guards a read from ONNX Runtime whose failure must not reach the caller: it is logged under `label`, and the caller
/// goes on with what `body` had read by then.
template <class Body>
Result CallAndLog(const char* label, Body&& body)
{
    return CallAndCatch(label, [&] {
        std::forward<Body>(body)();
        return quvcore::kSuccess;
    });
}

} // namespace quvml::ort
