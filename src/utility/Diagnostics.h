#pragma once

#include <quvml/CoreTypes.h>

#include <quvcore/config/Exceptions.h>
#include <quvcore/debug/Trace.h>
#include <quvcore/logging/Logging.h>
#include <quvcore/logging/StandardError.h>
#include <quvcore/string/UTF8String.h>

#include <exception>
#include <utility>

namespace quvml {

inline constexpr const char* kTraceCategory = "quvmachinelearning";

/// The label of the prediction chain's log: whatever leaves a prediction, and why a request is refused.
inline constexpr const char* kPredictLabel = "quvml::LocalEvaluator::Predict*";

/// The library carries on in a lesser way.
inline constexpr int kTraceFallback = 0;
/// A step of the GPU set-up has failed.
inline constexpr int kTraceFailure = 5;
inline constexpr int kTraceProgress = 7;

/// Writes "label: parts" to standard error as one line, the parts streamed as text. Without memory for the line, it
/// writes the label alone.
template <class... Parts>
void LogLine(const char* label, const Parts&... parts) noexcept
{
    try {
        quvcore::UTF8StringStream line;
        line << label << ": ";
        (line << ... << parts) << '\n';
        quvcore::logging::WriteToStandardError(quvcore::AsStringView(line.str()));
    } catch (...) {
        quvcore::logging::WriteToStandardError(label);
        quvcore::logging::WriteToStandardError(": a line could not be logged\n");
    }
}

/// The result code that `body` returns. If it throws, the exception is logged under `label` and gives the code.
template <class Body>
Result CallAndCatch(const char* label, Body&& body)
{
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        const std::exception_ptr exception = std::current_exception();
        quvcore::logging::LogException(exception, label);
        return quvcore::config::ExtractResultFromException(exception);
    }
}

} // namespace quvml

#define QUVML_TRACE(level, message) QUVCORE_TRACE(::quvml::kTraceCategory, level, message)
