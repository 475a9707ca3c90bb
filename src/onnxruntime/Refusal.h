#pragma once

#include "utility/Diagnostics.h"

#include <quvml/Results.h>

#include <quvcore/string/UTF8String.h>

#include <exception>

namespace quvml::ort {

/// Fails a prediction with `PredictException`. The exception tells the host only its code, so the reason, `parts`
/// streamed as text, goes to the log on one line: "label: reason: message (code)".
template <class... Parts>
[[noreturn]] void Refuse(Result result, const Parts&... parts)
{
    const std::exception_ptr exception = std::make_exception_ptr(PredictException(result));
    try {
        quvcore::UTF8StringStream context;
        context << kPredictLabel << ": ";
        (context << ... << parts);
        quvcore::logging::LogException(exception, {context.str(), {}});
    } catch (...) {
        // Without memory for the reason, the line says less, and the refusal still goes out.
        quvcore::logging::LogException(exception, kPredictLabel);
    }
    throw PredictException(result);
}

} // namespace quvml::ort
