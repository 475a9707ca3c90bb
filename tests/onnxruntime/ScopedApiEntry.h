#pragma once

#include "onnxruntime/ORTEnvironment.h"

#include <onnxruntime_cxx_api.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <utility>

namespace support {

inline constexpr const char* kRefusal = "Refused by the test";

inline const OrtApi& GetRealApi()
{
    return *OrtGetApiBase()->GetApi(quvml::ort::kApiVersion);
}

/// Hands the library a copy of ONNX Runtime's function table, and returns that. The copy ends where our API version
/// does, so a call of anything newer crashes.
inline OrtApi& InstallApiCopy()
{
    static OrtApi copy{};
    [[maybe_unused]] static const bool kIsInstalled = [] {
        std::memcpy(&copy, &GetRealApi(), offsetof(OrtApi, SetUserLoggingFunction));
        Ort::InitApi(&copy);
        return true;
    }();
    return copy;
}

inline OrtStatus* Refuse()
{
    return GetRealApi().CreateStatus(ORT_FAIL, kRefusal);
}

/// Replaces one function of ONNX Runtime while it lives. Scopes may nest. No other thread may be about to call the
/// function when one begins or ends.
///
///     const ScopedApiEntry<&OrtApi::Run> failingRun;
template <auto Entry>
class ScopedApiEntry {
public:
    using Function = decltype(std::function(GetRealApi().*Entry));

    explicit ScopedApiEntry(Function replacement = [](auto...) { return Refuse(); })
        : mOuter(std::exchange(gReplacement, std::move(replacement)))
    {
        InstallApiCopy().*Entry = &CallReplacement;
    }

    ~ScopedApiEntry()
    {
        gReplacement = std::move(mOuter);
        if (!gReplacement) {
            InstallApiCopy().*Entry = GetRealApi().*Entry;
        }
    }

    ScopedApiEntry(const ScopedApiEntry&) = delete;
    ScopedApiEntry& operator=(const ScopedApiEntry&) = delete;

private:
    template <class... Arguments>
    static typename Function::result_type CallReplacement(Arguments... arguments) noexcept
    {
        return gReplacement(arguments...);
    }

    static inline Function gReplacement;
    Function mOuter;
};

} // namespace support
