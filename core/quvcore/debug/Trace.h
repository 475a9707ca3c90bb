#pragma once

#include <quvcore/config/Export.h>
#include <quvcore/string/UTF8String.h>

#include <atomic>
#include <cstdint>
#include <string_view>
#include <type_traits>

namespace quvcore::debug {

/// The level of a category for which none was set. Higher levels say more.
inline constexpr int kDefaultTraceLevel = 0;

/// Enables the levels up to `level` for a category; a negative one silences it. Any thread.
QUVCORE_API void SetTraceLevel(std::string_view category, int level);

/// Whether `level` is enabled. A category for which none was set has the default level with `useDefault`, and is
/// silent without.
QUVCORE_API bool TraceEnabled(std::string_view category, int level, bool useDefault);

/// Moves with every `SetTraceLevel`, so that an answer of `TraceEnabled` can be kept until then.
QUVCORE_API std::uint32_t TraceChangeCount() noexcept;

/// Writes "[category] text" to standard error when the level is enabled. The text brings its own line end.
QUVCORE_API void Trace(int level, std::string_view category, std::string_view text);

/// What one place in the code remembers of `TraceEnabled`. Any thread.
class TraceSite {
public:
    bool IsEnabled(std::string_view category, int level)
    {
        const std::uint32_t changeCount = TraceChangeCount();
        Answer answer = mAnswer.load(std::memory_order_relaxed);
        if (answer.mChangeCount != changeCount) {
            answer = {changeCount, TraceEnabled(category, level, true) ? 1U : 0U};
            mAnswer.store(answer, std::memory_order_relaxed);
        }
        return answer.mIsEnabled != 0;
    }

private:
    /// One word, so that an answer is never paired with the count of another. Its members fill the word, since
    /// `std::atomic` may clear padding in its constructor, which then isn't constant.
    struct alignas(std::uint64_t) Answer {
        std::uint32_t mChangeCount;
        std::uint32_t mIsEnabled;
    };
    static_assert(std::has_unique_object_representations_v<Answer>, "an answer has no padding");

    std::atomic<Answer> mAnswer = Answer{UINT32_MAX, 0};
};

} // namespace quvcore::debug

/// Traces `message`, a chain of `<<` operands that is evaluated only when the level is enabled, as one line.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define QUVCORE_TRACE(category, level, message)                                                 \
    do {                                                                                        \
        static constinit ::quvcore::debug::TraceSite traceSite;                                 \
        if (traceSite.IsEnabled(category, level)) {                                             \
            ::quvcore::UTF8StringStream traceText;                                              \
            traceText << message << "\r\n";                                                     \
            ::quvcore::debug::Trace(level, category, ::quvcore::AsStringView(traceText.str())); \
        }                                                                                       \
    } while (false)
// NOLINTEND(bugprone-macro-parentheses)
